// A script session of the suite's age-group page: carol (1003, without an age group until now)
// is given her own list (the custom group) made from the categories the page offers for
// "9 to 12 years"; the page then reads her categories and her summary back.
var failures = 0;
function check(condition, what) {
    if (!condition) {
        WScript.Echo("FAIL " + what);
        failures++;
    }
}
function list(value) {
    return value === null || value === undefined ? [] : new VBArray(value).toArray();
}
function categories() {
    return {successful: null, errorMessage: null, allowedcategoryname: null, allowedcategoryID: null,
            blockedcategoryname: null, blockedcategoryID: null};
}

var controls = new ActiveXObject("Pexlo.BvParentalControls");

var groups = {successful: null, errorMessage: null, group: null, selected: null, agegroupID: null};
controls.GetAgeGroups("1003", groups);
check(groups.successful === true, "GetAgeGroups succeeds");
check(list(groups.group)[2] == "9 to 12 years", "group 3 is shown as 9 to 12 years");

var offered = categories();
controls.GetSettingForAgeGroup("1003", 3, offered);
check(offered.successful === true, "GetSettingForAgeGroup(3) succeeds " + offered.errorMessage);

var result = {successful: null, errorMessage: null};
controls.SetAgeGroup("1003", "6", offered.allowedcategoryID, offered.blockedcategoryID, result);
check(result.successful === true, "SetAgeGroup succeeds " + result.errorMessage);

// Stored as one list, an id holding a NUL would cut her list there: it is refused, and what is
// read back below is still the list just set. (A dictionary's keys are an array COM can take.)
var ids = new ActiveXObject("Scripting.Dictionary");
ids.Add("Gambling\u0000x", 0);
ids.Add("Games", 0);
var none = new ActiveXObject("Scripting.Dictionary");
var cut = {successful: null, errorMessage: null};
controls.SetAgeGroup("1003", "6", none.Keys(), ids.Keys(), cut);
check(cut.successful === false, "a category id holding a NUL is refused");

controls.GetAgeGroups("1003", groups);
check(list(groups.selected)[5] == -1, "the custom group is selected");

var own = categories();
controls.GetSettingForAgeGroup("1003", 6, own);
check(own.successful === true, "GetSettingForAgeGroup(6) succeeds");
check(list(own.blockedcategoryname).join("|") == list(offered.blockedcategoryname).join("|"),
      "her blocked categories are those offered: " + list(own.blockedcategoryname).join("|"));
var allowed = list(own.allowedcategoryname);
check(allowed[allowed.length - 1] == "All other categories", "all other categories are allowed, listed last");

var details = {successful: null, errorMessage: null, required: null, optional: null, scheduler: null};
controls.GetDetailsOfProtectedUser("1003", details);
check(details.successful === true, "GetDetailsOfProtectedUser succeeds");
var summary = list(details.required).concat(list(details.optional), list(details.scheduler));
WScript.Echo(summary.join(" / "));
check(summary.join(" / ") == "Age group: Custom / Search filters: off / Websites: 0 allowed, 0 blocked / " +
      "Internet access at any time", "the summary of a custom group without defaults");

if (failures == 0)
    WScript.Echo("PASS");
WScript.Quit(failures ? 1 : 0);
