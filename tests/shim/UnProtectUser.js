// A script session of the suite's user interface: user ids that name no user are refused and
// change nothing; then unprotect bob (protected by the test that runs this script) and see him
// listed as unprotected afterwards.
var failures = 0;
function check(condition, what) {
    if (!condition) {
        WScript.Echo("FAIL " + what);
        failures++;
    }
}

var controls = new ActiveXObject("Pexlo.BvParentalControls");

// bob's protection mark as GetUsers lists it (null when he is not listed).
function bobsMark() {
    var users = {successful: null, errorMessage: null, name: null, isprotected: null, iswindowsadmin: null, userID: null};
    controls.GetUsers(users);
    check(users.successful === true, "GetUsers succeeds");
    var ids = new VBArray(users.userID).toArray();
    var marks = new VBArray(users.isprotected).toArray();
    for (var i = 0; i < ids.length; i++)
        if (ids[i] == "1002")
            return marks[i];
    return null;
}

var noUsers = [
    {what: "undefined", id: undefined},
    {what: "null", id: null},
    {what: "an object", id: {}},
    {what: "an object whose text is bob's id", id: {toString: function () { return "1002"; }}},
    {what: "an empty text", id: ""},
    {what: "bob's id followed by a NUL and more", id: "1002\u0000someone-else"}
];
for (var i = 0; i < noUsers.length; i++) {
    var refused = {successful: null, errorMessage: null};
    controls.UnProtectUser(noUsers[i].id, refused);
    check(refused.successful === false, noUsers[i].what + " is refused, got " + refused.successful);
    check(refused.errorMessage === "Error in creating or calling GvsConfig object",
          noUsers[i].what + " gives the default message, got " + refused.errorMessage);
}
check(bobsMark() != 0, "bob is still protected after the refusals");

var result = {successful: null, errorMessage: null};
controls.UnProtectUser("1002", result);
check(result.successful === true, "UnProtectUser succeeds, got " + result.successful + " " + result.errorMessage);
check(bobsMark() == 0, "bob is listed as unprotected");

if (failures == 0)
    WScript.Echo("PASS");
WScript.Quit(failures ? 1 : 0);
