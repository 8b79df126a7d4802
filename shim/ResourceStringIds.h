#pragma once

#include <windows.h>

#include "GvsSettings.h"

// The numbered string resources of the product's resource files that Pexlo shows, read with
// CGvsResLoader. Category names are string resources too: the catalogue's rows and the
// product's category map name their ids.
namespace ResourceStrings {

// The time-zone-updated alert, its three texts in order.
constexpr UINT kTimeZoneAlertTitle = 14049;
constexpr UINT kTimeZoneAlertText = 20151;
constexpr UINT kTimeZoneAlertAdvice = 20152;

// Summaries of a protected user's settings.
constexpr UINT kRequiredLabel = 20040;     // + " " + the age group's name, or kNoAgeGroup
constexpr UINT kNoAgeGroup = 20035;
constexpr UINT kSearchFilterLabel = 20043;  // + " " + kSearchFiltersOn or kSearchFiltersOff
constexpr UINT kSearchFiltersOn = 20136;
constexpr UINT kSearchFiltersOff = 20137;
constexpr UINT kWebsitesLabel = 20044;      // + allowed count + " " + kAllowedWord + ", " + ...
constexpr UINT kAllowedWord = 20071;
constexpr UINT kBlockedWord = 20072;
constexpr UINT kScheduleNothingBlocked = 20045;
constexpr UINT kScheduleSomethingBlocked = 20138;

// Names of the age groups 1 to 6: kFirstAgeGroupName + group - 1.
constexpr UINT kFirstAgeGroupName = 20053;

// The pseudo-category that stands for every other category.
constexpr UINT kAllOtherCategories = GvsSettings::kAllOtherCategoriesTextId;

// Reports.
constexpr UINT kUnnamedTopCategory = 20189;
constexpr UINT kTimeFrameToday = 20191;      // code 0
constexpr UINT kTimeFrameYesterday = 20192;  // code 1
constexpr UINT kTimeFrameAllDays = 20193;    // code 2
constexpr UINT kTimeFrameLastDays = 20194;   // format, one integer: the number of days
constexpr UINT kInternetTime = 20195;        // format, two integers: hours, minutes
constexpr UINT kNoLastLogin = 20196;
constexpr UINT kDateRange = 20197;           // format, two texts: start, end
constexpr UINT kMonthDatePicture = 20199;    // date picture of rows grouped by month

}  // namespace ResourceStrings
