// The script side of the two deliverables: Pexlo's BvParentalControls reads what Vintaro wrote
// into the configuration store, then takes every user out of protection, which Vintaro will
// report when asked next.
var controls = new ActiveXObject("Pexlo.BvParentalControls");

function text(value) {
    return value === null || value === undefined ? [] : new VBArray(value).toArray();
}

function protectedUsers() {
    var users = {successful: null, errorMessage: null, name: null, isprotected: null, iswindowsadmin: null,
                 userID: null};
    controls.GetUsers(users);
    var names = text(users.name), ids = text(users.userID), marks = text(users.isprotected), found = [];
    for (var i = 0; i < names.length; i++)
        if (marks[i])
            found.push(names[i] + " (" + ids[i] + ")");
    return found.length ? found.join(", ") : "nobody";
}

WScript.Echo("Protected users as Pexlo sees them: " + protectedUsers());

var details = {successful: null, errorMessage: null, required: null, optional: null, scheduler: null};
controls.GetDetailsOfProtectedUser("1002", details);
WScript.Echo("bob's settings as Vintaro wrote them: " +
             text(details.required).concat(text(details.optional), text(details.scheduler)).join(" | "));

var check = {successful: null, errorMessage: null};
controls.AuthenticateAdministrator("Demo-Pa55", check);
WScript.Echo("AuthenticateAdministrator with the password Vintaro stored: successful=" + check.successful);
var hint = {successful: null, errorMessage: null, hint: null};
controls.GetHint(hint);
WScript.Echo("GetHint: \"" + hint.hint + "\"");

var ids = ["1001", "1002", "1003"];
for (var u = 0; u < ids.length; u++) {
    var done = {successful: null, errorMessage: null};
    controls.UnProtectUser(ids[u], done);
    WScript.Echo("UnProtectUser(\"" + ids[u] + "\"): successful=" + done.successful);
}
WScript.Echo("Protected users now: " + protectedUsers());
