// A script session of the suite's report page: alice (1001, protected) has her website lists
// set and read back, and her report of today requested. Both answers arrive later, as calls
// of the callback object's methods, so the script waits for them; it must let the script
// host pump messages while it waits (WScript.Sleep does), because the calls come from the
// object's task threads through this thread's apartment. Wine's script host has no Sleep (it
// answers E_NOTIMPL), so there the tests' message pump does what Windows' WScript.Sleep does.
var failures = 0;
function check(condition, what) {
    if (!condition) {
        WScript.Echo("FAIL " + what);
        failures++;
    }
}
function list(value) {
    return value === undefined || value === null ? [] : new VBArray(value).toArray();
}
// Arrays as the object takes them (SAFEARRAYs of VARIANTs): a dictionary's items.
function safeArray(items) {
    var dictionary = new ActiveXObject("Scripting.Dictionary");
    for (var i = 0; i < items.length; i++)
        dictionary.Add(i, items[i]);
    return dictionary.Items();
}
var pump = null;
function pause(milliseconds) {
    try {
        WScript.Sleep(milliseconds);
        return;
    } catch (e) {
    }
    if (pump === null)
        pump = new ActiveXObject("PexloStandins.ScriptPump");
    pump.Wait(milliseconds);
}
function waitFor(done, what) {
    for (var waited = 0; !done() && waited < 60000; waited += 100)
        pause(100);
    check(done(), what + " arrives");
}

var received = {websites: null, report: null};
var page = {
    NotifyWebsites: function (user, addresses, allowed, successful, message, hr) {
        received.websites = {user: user, addresses: list(addresses), allowed: list(allowed), successful: successful,
                             message: message, hr: hr};
    },
    NotifySecurityReport: function (user, timeFrame, dateRange, isProtected, lastLogin, totalTime, perCategory,
                                    topSites, restricts, restrictedDates, restrictedCounts, successful, message, hr) {
        var categories = list(topSites), top = [];
        for (var i = 0; i < categories.length; i++) {
            var category = list(categories[i]), groups = list(category[2]), shown = [];
            for (var j = 0; j < groups.length; j++)
                shown.push(list(groups[j]).join(" "));
            top.push(category[0] + " (" + category[1] + "): " + shown.join(", "));
        }
        received.report = {user: user, timeFrame: timeFrame, dateRange: dateRange, isProtected: isProtected,
                           lastLogin: lastLogin, totalTime: totalTime, perCategory: perCategory, top: top,
                           restricts: restricts, restrictedDates: list(restrictedDates),
                           restrictedCounts: list(restrictedCounts), successful: successful, message: message, hr: hr};
    }
};

var controls = new ActiveXObject("Pexlo.BvParentalControls");
controls.SetCallback(page);

var checked = {successful: null, errorMessage: null, website: null};
controls.ValidateWebsite("1001", "  HTTP://Games.Example./ ", checked);
check(checked.successful === true && checked.website == "games.example/", "ValidateWebsite normalises: " +
      checked.website);

var written = {successful: null, errorMessage: null};
controls.SetOptionalSettings("1001", true, safeArray(["games.example/", "school.example"]), safeArray([false, true]),
                             written);
check(written.successful === true, "SetOptionalSettings succeeds " + written.errorMessage);

var optional = {successful: null, errorMessage: null, useSearchEngineFilters: null};
controls.GetOptionalSettings("1001", optional);
check(optional.successful === true && optional.useSearchEngineFilters === true, "GetOptionalSettings answers at once");
waitFor(function () { return received.websites !== null; }, "NotifyWebsites");
if (received.websites !== null) {
    var w = received.websites;
    WScript.Echo("Websites of " + w.user + ": " + w.addresses.join(", ") + " / flags " + w.allowed.join(", "));
    check(w.addresses.join(" ") == "games.example/ school.example" && w.allowed.join(" ") == "0 -1",
          "the lists come back blocked first");
    check(w.successful === true && w.message === "" && w.hr === 0, "the lists were read");
}

var requested = {successful: null, errorMessage: null};
controls.GetReport("1001", 1, requested);
check(requested.successful === true, "GetReport succeeds at once");
waitFor(function () { return received.report !== null; }, "NotifySecurityReport");
if (received.report !== null) {
    var r = received.report;
    WScript.Echo("Report of " + r.user + " for time frame " + r.timeFrame + " (" + r.dateRange + ")");
    WScript.Echo("  last login: " + r.lastLogin + "; time online: " + r.totalTime);
    for (var k = 0; k < r.top.length; k++)
        WScript.Echo("  blocked " + r.top[k]);
    for (var m = 0; m < r.restrictedDates.length; m++)
        WScript.Echo("  restricted " + r.restrictedDates[m] + ": " + r.restrictedCounts[m]);
    check(r.successful === true && r.message === "" && r.hr === 0, "the report succeeds");
    check(r.isProtected === true && r.restricts === true && r.perCategory === 5, "protected, on a schedule, 5 sites");
    check(r.totalTime == "1 h 35 min", "time online " + r.totalTime);
    check(r.top.join("|") == "Games (3): 3 games.example", "top sites " + r.top.join("|"));
    check(r.restrictedCounts.join(" ") == "2", "restricted counts " + r.restrictedCounts.join(" "));
}

if (failures == 0)
    WScript.Echo("PASS");
WScript.Quit(failures ? 1 : 0);
