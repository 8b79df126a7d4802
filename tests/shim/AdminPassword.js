// The administrator password as the suite's pages use it: set it with a hint, read the hint
// back, fail with a wrong password and pass with the right one, then change it.
var failures = 0;
function check(condition, what) {
    if (!condition) {
        WScript.Echo("FAIL " + what);
        failures++;
    }
}
function newResult() {
    return {successful: null, errorMessage: null, hint: null};
}

var controls = new ActiveXObject("Pexlo.BvParentalControls");

var set = newResult();
var code = controls.SetAdminPassword("Script-Pass-1", "the first one", set);
check(code === 0, "SetAdminPassword answers 0, got " + code);
check(set.successful === true, "SetAdminPassword succeeds, errorMessage " + set.errorMessage);

var hint = newResult();
controls.GetHint(hint);
check(hint.successful === true && hint.hint === "the first one", "GetHint gives the hint, got " + hint.hint);

var wrong = newResult();
controls.AuthenticateAdministrator("script-pass-1", wrong);
check(wrong.successful === false && wrong.errorMessage === "1", "a wrong password fails with \"1\"");

var right = newResult();
controls.AuthenticateAdministrator("Script-Pass-1", right);
check(right.successful === true && right.errorMessage === null, "the right password passes");

var refused = newResult();
controls.ChangeAdminPassword("not-it", "never", "Script-Pass-2", refused);
check(refused.successful === false && refused.errorMessage === "1", "a change with a wrong password is refused");

var changed = newResult();
controls.ChangeAdminPassword("Script-Pass-1", "the second one", "Script-Pass-2", changed);
check(changed.successful === true, "a change with the right password succeeds");

var old = newResult();
controls.AuthenticateAdministrator("Script-Pass-1", old);
check(old.successful === false, "the old password no longer passes");
var now = newResult();
controls.AuthenticateAdministrator("Script-Pass-2", now);
check(now.successful === true, "the new password passes");
var second = newResult();
controls.GetHint(second);
check(second.hint === "the second one", "the hint changed with it, got " + second.hint);

if (failures == 0)
    WScript.Echo("PASS");
WScript.Quit(failures ? 1 : 0);
