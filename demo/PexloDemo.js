// A short script session with Pexlo's BvParentalControls, the way the suite's pages drive it:
// create it by ProgID, hand it a result object, read what it reported.
function show(label, result) {
    var text = label + ":";
    for (var name in result)
        if (result[name] !== null)
            text += " " + name + "=" + (typeof result[name] == "string" ? "\"" + result[name] + "\"" : result[name]);
    WScript.Echo(text);
}

var controls = new ActiveXObject("Pexlo.BvParentalControls");
WScript.Echo("Created Pexlo.BvParentalControls by ProgID");

controls.SetCallback({NotifyWebsites: function () {}, NotifySecurityReport: function () {}});
WScript.Echo("Callback object handed over");

// Result objects declare every property the object may set on them.
var status = {successful: null, errorMessage: null, configurationStatus: null};
var code = controls.GetConfigurationStatus(status);
show("GetConfigurationStatus returned " + code + " (1 = not configured yet, 2 = configured)", status);

var hint = {successful: null, errorMessage: null, hint: null};
code = controls.GetHint(hint);
show("GetHint before any password is set (so no hint yet) returned " + code, hint);

// A result object that knows only some names receives just those.
var quiet = {successful: null};
controls.GetHint(quiet);
show("GetHint on an object that knows only 'successful'", quiet);

// A result argument that is not an object is refused before anything happens.
try {
    controls.GetHint(42);
} catch (e) {
    WScript.Echo("GetHint(42) refused with 0x" + (e.number >>> 0).toString(16));
}

// The computer's Windows users with their marks, one line each.
function listUsers(label) {
    var users = {successful: null, errorMessage: null, name: null, isprotected: null, iswindowsadmin: null,
                 userID: null};
    controls.GetUsers(users);
    if (users.successful !== true) {
        show(label + " failed", users);
        return;
    }
    WScript.Echo(label + ":");
    if (users.name === undefined || users.name === null) {
        WScript.Echo("  (no users)");
        return;
    }
    var names = new VBArray(users.name).toArray();
    var ids = new VBArray(users.userID).toArray();
    var admins = new VBArray(users.iswindowsadmin).toArray();
    var marks = new VBArray(users.isprotected).toArray();
    for (var i = 0; i < names.length; i++)
        WScript.Echo("  " + names[i] + " (id " + ids[i] + ")" + (admins[i] ? " administrator" : "") +
                     (marks[i] ? " PROTECTED" : " unprotected"));
}

WScript.Echo("== Users and protection state");
listUsers("GetUsers (alice and bob were marked protected by an earlier settings session)");

var unprotected = {successful: null, errorMessage: null};
controls.UnProtectUser("1002", unprotected);
show("UnProtectUser(\"1002\") - bob", unprotected);
listUsers("GetUsers after unprotecting bob (alice stays protected)");

var guest = {successful: null, errorMessage: null, iswindowsguest: null};
controls.GetIsWindowsGuest(guest);
show("GetIsWindowsGuest", guest);

// Age groups and content categories: carol (1003) has none yet. Lists come back as arrays,
// handed straight to VBArray.
function items(value) {
    return value === null || value === undefined ? [] : new VBArray(value).toArray();
}
function categoriesFor(user, group) {
    var lists = {successful: null, errorMessage: null, allowedcategoryname: null, allowedcategoryID: null,
                 blockedcategoryname: null, blockedcategoryID: null};
    controls.GetSettingForAgeGroup(user, group, lists);
    return lists;
}
function summaryOf(user) {
    var details = {successful: null, errorMessage: null, required: null, optional: null, scheduler: null};
    controls.GetDetailsOfProtectedUser(user, details);
    if (details.successful !== true)
        return "(no summary: " + details.errorMessage + ")";
    return items(details.required).concat(items(details.optional), items(details.scheduler)).join(" | ");
}

WScript.Echo("== Age groups and content categories");
var ageGroups = {successful: null, errorMessage: null, group: null, selected: null, agegroupID: null};
controls.GetAgeGroups("1003", ageGroups);
WScript.Echo("The age-group page offers carol: " + items(ageGroups.group).join(", "));
WScript.Echo("Her summary before she has a group: " + summaryOf("1003"));

var offered = categoriesFor("1003", 3);
WScript.Echo("For \"9 to 12 years\" the page blocks " + items(offered.blockedcategoryname).join(", "));
WScript.Echo("  and allows " + items(offered.allowedcategoryname).join(", "));

var given = {successful: null, errorMessage: null};
controls.SetAgeGroup("1003", 3, offered.allowedcategoryID, offered.blockedcategoryID, given);
show("SetAgeGroup(\"1003\", 3, ...) - carol gets \"9 to 12 years\" and, being new, its defaults", given);
listUsers("GetUsers (carol is protected now)");
WScript.Echo("Her summary now: " + summaryOf("1003"));

// Her parents make the list their own: the same blocked categories, and Games besides. A
// Scripting.Dictionary's Items() is how a script builds an array to hand over.
var ownList = new ActiveXObject("Scripting.Dictionary");
var blockedIds = items(offered.blockedcategoryID);
for (var b = 0; b < blockedIds.length; b++)
    ownList.Add(blockedIds[b], blockedIds[b]);
var offeredNames = items(offered.allowedcategoryname), offeredIds = items(offered.allowedcategoryID);
for (var a = 0; a < offeredNames.length; a++)
    if (offeredNames[a] == "Games")
        ownList.Add(offeredIds[a], offeredIds[a]);
controls.SetAgeGroup("1003", 6, offered.allowedcategoryID, ownList.Items(), given);
show("SetAgeGroup(\"1003\", 6, ...) - her own list (the custom group), Games blocked too", given);
controls.GetAgeGroups("1003", ageGroups);
var marks = items(ageGroups.selected), groupNames = items(ageGroups.group);
for (var g = 0; g < marks.length; g++)
    if (marks[g])
        WScript.Echo("The page marks her group: " + groupNames[g]);
var own = categoriesFor("1003", 6);
WScript.Echo("Read back, her list blocks " + items(own.blockedcategoryname).join(", "));
WScript.Echo("  and allows " + items(own.allowedcategoryname).join(", "));
WScript.Echo("Her summary keeps the defaults she got first: " + summaryOf("1003"));

WScript.Echo("== Administrator password");
// The password itself is never printed: only what the object reported.
var password = {successful: null, errorMessage: null};
controls.SetAdminPassword("Demo-Pass-1", "the name of the demo", password);
show("SetAdminPassword(<password>, \"the name of the demo\")", password);
var hinted = {successful: null, errorMessage: null, hint: null};
controls.GetHint(hinted);
show("GetHint", hinted);
var wrongTry = {successful: null, errorMessage: null};
controls.AuthenticateAdministrator("demo-pass-1", wrongTry);
show("AuthenticateAdministrator(<wrong password>) (\"1\" = wrong password)", wrongTry);
var rightTry = {successful: null, errorMessage: null};
controls.AuthenticateAdministrator("Demo-Pass-1", rightTry);
show("AuthenticateAdministrator(<right password>)", rightTry);

WScript.Echo("== The suite around it");
var banner = {successful: null, errorMessage: null, iseolbannervisible: null};
controls.IsEOLBannerVisible(banner);
show("IsEOLBannerVisible (the subscription's affiliate 1460 is an internet provider's)", banner);
var link = {successful: null, errorMessage: null, url: null};
controls.GetViewReportLink(link);
show("GetViewReportLink", link);

// The internet schedule: seven rows of 48 half-hour flags, shown as a week a parent can read.
var dayNames = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
function clock(halfHour) {
    var hours = Math.floor(halfHour / 2);
    return (hours < 10 ? "0" : "") + hours + (halfHour % 2 ? ":30" : ":00");
}
function showWeek(user, label) {
    var calendar = {successful: null, errorMessage: null, allallowed: null, slots: null};
    controls.GetCalendarSettings(user, calendar);
    if (calendar.successful !== true) {
        show(label + " failed", calendar);
        return;
    }
    WScript.Echo(label + (calendar.allallowed ? " - internet at any time" : "") +
                 " (one mark per half-hour: # allowed, . blocked):");
    WScript.Echo("             0     3     6     9     12    15    18    21    24");
    var rows = items(calendar.slots);
    for (var day = 0; day < rows.length; day++) {
        var flags = rows[day].split(","), marks = "", blocked = [], from = -1;
        for (var h = 0; h <= flags.length; h++) {
            if (h < flags.length)
                marks += flags[h] == "1" ? "#" : ".";
            var isBlocked = h < flags.length && flags[h] == "0";
            if (isBlocked && from < 0)
                from = h;
            if (!isBlocked && from >= 0) {
                blocked.push(clock(from) + "-" + (h == 48 ? "24:00" : clock(h)));
                from = -1;
            }
        }
        var name = (dayNames[day] + "          ").substr(0, 10);
        WScript.Echo("  " + name + " " + marks + (blocked.length ? "  blocked " + blocked.join(", ") : ""));
    }
}

WScript.Echo("== Internet schedule");
showWeek("1003", "carol's week, from her age group's defaults");

// School nights for alice: no internet from 21:00 to 07:00 before a school day.
var week = new ActiveXObject("Scripting.Dictionary");
for (var day = 0; day < 7; day++) {
    var flags = [];
    for (var h = 0; h < 48; h++)
        flags.push((day <= 4 && h >= 42) || (day >= 1 && day <= 5 && h < 14) ? "0" : "1");
    week.Add(day, flags.join(","));
}
var saved = {successful: null, errorMessage: null};
controls.SetCalendarSettings("1001", false, week.Items(), saved);
show("SetCalendarSettings(\"1001\", false, school nights) - alice", saved);
showWeek("1001", "alice's week, read back");
var sync = {successful: null, errorMessage: null, isOutOfSync: null};
controls.IsTimeZoneOutOfSync(sync);
show("IsTimeZoneOutOfSync (the schedule was saved in this computer's zone)", sync);

WScript.Echo("== Websites and the security report");
// Website lists and reports come back later, as calls of the page's callback object, and
// arrive only while this script pumps messages. Windows' WScript.Sleep does; Wine's script
// host has no Sleep, so the stand-ins' message pump does it here.
var messagePump = null;
function pause(milliseconds) {
    try {
        WScript.Sleep(milliseconds);
        return;
    } catch (e) {
    }
    if (messagePump === null)
        messagePump = new ActiveXObject("PexloStandins.ScriptPump");
    messagePump.Wait(milliseconds);
}
function waitFor(done) {
    for (var waited = 0; !done() && waited < 60000; waited += 100)
        pause(100);
    return done();
}
var answers = {websites: null, report: null};
controls.SetCallback({
    NotifyWebsites: function (user, addresses, allowed, successful, message, hr) {
        answers.websites = {addresses: items(addresses), allowed: items(allowed), successful: successful};
    },
    NotifySecurityReport: function (user, timeFrame, dateRange, isProtected, lastLogin, totalTime, perCategory,
                                    topSites, restricts, restrictedDates, restrictedCounts, successful, message, hr) {
        answers.report = {dateRange: dateRange, isProtected: isProtected, lastLogin: lastLogin, totalTime: totalTime,
                          perCategory: perCategory, topSites: items(topSites), restricts: restricts,
                          dates: items(restrictedDates), counts: items(restrictedCounts), successful: successful,
                          message: message};
    }
});

var typed = {successful: null, errorMessage: null, website: null};
controls.ValidateWebsite("1001", "  HTTP://Poker.Example./ ", typed);
show("ValidateWebsite(\"  HTTP://Poker.Example./ \")", typed);
var notAWebsite = {successful: null, errorMessage: null, website: null};
controls.ValidateWebsite("1001", "poker example", notAWebsite);
show("ValidateWebsite(\"poker example\")", notAWebsite);

function arrayOf(values) {
    var dictionary = new ActiveXObject("Scripting.Dictionary");
    for (var i = 0; i < values.length; i++)
        dictionary.Add(i, values[i]);
    return dictionary.Items();
}
var optionalSet = {successful: null, errorMessage: null};
controls.SetOptionalSettings("1001", true, arrayOf(["poker.example/", "games.example", "school.example"]),
                             arrayOf([false, false, true]), optionalSet);
show("SetOptionalSettings(\"1001\", filters on, poker and games blocked, school allowed)", optionalSet);
var optional = {successful: null, errorMessage: null, useSearchEngineFilters: null};
controls.GetOptionalSettings("1001", optional);
show("GetOptionalSettings(\"1001\") answers at once", optional);
if (waitFor(function () { return answers.websites !== null; })) {
    for (var w = 0; w < answers.websites.addresses.length; w++)
        WScript.Echo("  NotifyWebsites: " + answers.websites.addresses[w] +
                     (answers.websites.allowed[w] ? " (allowed)" : " (blocked)"));
} else {
    WScript.Echo("  NotifyWebsites did not arrive");
}

var frames = {successful: null, errorMessage: null, names: null, ids: null};
controls.GetReportTimeFrameList(frames);
WScript.Echo("The report page offers: " + items(frames.names).join(", "));
var requested = {successful: null, errorMessage: null};
controls.GetReport("1001", 3, requested);
show("GetReport(\"1001\", 3) answers at once; the report follows", requested);
if (waitFor(function () { return answers.report !== null; })) {
    var report = answers.report;
    WScript.Echo("Security report for alice, " + items(frames.names)[2] + ": " + report.dateRange +
                 (report.successful ? "" : " (" + report.message + ")"));
    WScript.Echo("  Last login:   " + report.lastLogin);
    WScript.Echo("  Time online:  " + report.totalTime);
    WScript.Echo("  Blocked websites (up to " + report.perCategory + " per category):");
    for (var c = 0; c < report.topSites.length; c++) {
        var category = items(report.topSites[c]), sites = items(category[2]), shown = [];
        for (var s = 0; s < sites.length; s++) {
            var site = items(sites[s]);
            shown.push(site[1] + " (" + site[0] + ")");
        }
        WScript.Echo("    " + category[0] + ": " + category[1] + " attempts - " + shown.join(", "));
    }
    if (!report.restricts) {
        WScript.Echo("  Internet access is allowed at any time");
    } else {
        WScript.Echo("  Attempts outside the allowed hours:");
        for (var r = 0; r < report.dates.length; r++)
            WScript.Echo("    " + report.dates[r] + ": " + report.counts[r]);
    }
} else {
    WScript.Echo("  NotifySecurityReport did not arrive");
}
