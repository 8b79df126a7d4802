// A script session of the suite's user interface: unprotect bob (protected by the test that runs
// this script) and see him listed as unprotected afterwards.
var failures = 0;
function check(condition, what) {
    if (!condition) {
        WScript.Echo("FAIL " + what);
        failures++;
    }
}

var controls = new ActiveXObject("Pexlo.BvParentalControls");
var result = {successful: null, errorMessage: null};
controls.UnProtectUser("1002", result);
check(result.successful === true, "UnProtectUser succeeds, got " + result.successful + " " + result.errorMessage);

var users = {successful: null, errorMessage: null, name: null, isprotected: null, iswindowsadmin: null, userID: null};
controls.GetUsers(users);
check(users.successful === true, "GetUsers succeeds");
var ids = new VBArray(users.userID).toArray();
var marks = new VBArray(users.isprotected).toArray();
for (var i = 0; i < ids.length; i++)
    if (ids[i] == "1002")
        check(marks[i] == 0, "bob is listed as unprotected");

if (failures == 0)
    WScript.Echo("PASS");
WScript.Quit(failures ? 1 : 0);
