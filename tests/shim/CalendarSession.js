// A script session of the suite's schedule page: alice (1001) gets school nights - no internet
// from 21:00 to 07:00 the nights before school days - and the page reads her week back.
var failures = 0;
function check(condition, what) {
    if (!condition) {
        WScript.Echo("FAIL " + what);
        failures++;
    }
}

var controls = new ActiveXObject("Pexlo.BvParentalControls");

// Days in the page's order, Sunday first; a day's row is its 48 half-hour flags joined by commas.
function blocked(day, halfHour) {
    return (day <= 4 && halfHour >= 42) || (day >= 1 && day <= 5 && halfHour < 14);
}
var week = new ActiveXObject("Scripting.Dictionary");
for (var day = 0; day < 7; day++) {
    var flags = [];
    for (var halfHour = 0; halfHour < 48; halfHour++)
        flags.push(blocked(day, halfHour) ? "0" : "1");
    week.Add(day, flags.join(","));
}

var result = {successful: null, errorMessage: null};
controls.SetCalendarSettings("1001", false, week.Items(), result);
check(result.successful === true, "SetCalendarSettings succeeds " + result.errorMessage);

var calendar = {successful: null, errorMessage: null, allallowed: null, slots: null};
controls.GetCalendarSettings("1001", calendar);
check(calendar.successful === true, "GetCalendarSettings succeeds " + calendar.errorMessage);
check(calendar.allallowed === 0, "something is blocked: allallowed " + calendar.allallowed);
var rows = new VBArray(calendar.slots).toArray();
var sent = new VBArray(week.Items()).toArray();
check(rows.length == 7, "seven rows: " + rows.length);
for (var d = 0; d < rows.length; d++)
    check(rows[d] == sent[d], "day " + d + " reads back as set: " + rows[d]);

var sync = {successful: null, errorMessage: null, isOutOfSync: null};
controls.IsTimeZoneOutOfSync(sync);
check(sync.successful === true && sync.isOutOfSync === false, "saved in this computer's zone");

// Invalid input is refused with the default message and changes nothing.
var tooFew = new ActiveXObject("Scripting.Dictionary");
tooFew.Add(0, sent[0]);
controls.SetCalendarSettings("1001", false, tooFew.Items(), result);
check(result.successful === false && result.errorMessage == "Error in creating or calling GvsConfig object",
      "one row is refused");
controls.GetCalendarSettings("1001", calendar);
check(new VBArray(calendar.slots).toArray().join("|") == sent.join("|"), "the week is unchanged");

if (failures == 0)
    WScript.Echo("PASS");
WScript.Quit(failures ? 1 : 0);
