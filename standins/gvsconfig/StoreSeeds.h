#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "RowSet.h"

namespace GvsStandIn {

// The seeded parts of the store: defaults of age groups 1-5, the category catalogue and the
// fixture list of Windows users. Written at registration and after every reset; settings of
// users and the global and administrator settings are never touched.
class StoreSeeds {
public:
    // Takes the component lock itself.
    static HRESULT Write();

    // Rows [category id, resource string id] in catalogue order, from Store\Catalogue.
    static HRESULT CatalogueRows(std::vector<Row>& rows);
    // Rows [name, user id, administrator] from Store\WindowsUsers, or, when that key does
    // not exist, from NetUserEnum with each account's RID as its id.
    static HRESULT WindowsUserRows(std::vector<Row>& rows);
};

}  // namespace GvsStandIn
