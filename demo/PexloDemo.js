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
show("GetHint returned " + code, hint);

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
