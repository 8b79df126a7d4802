// BvParentalControls as the suite's scripts use it: created by ProgID, called through its type
// information, reporting on script objects that declare the properties it sets.
var failures = 0;
function check(condition, what) {
    if (!condition) {
        WScript.Echo("FAIL " + what);
        failures++;
    }
}
function hresult(e) {
    return "0x" + (e.number >>> 0).toString(16);
}

var object = new ActiveXObject("Pexlo.BvParentalControls");
var versioned = new ActiveXObject("Pexlo.BvParentalControls.1");
check(typeof object == "object", "created by the version-independent ProgID");
check(typeof versioned == "object", "created by the versioned ProgID");
check(object !== versioned, "each creation makes its own object");

// A result object declares every property the server may set; it receives "successful"
// and, on failure, "errorMessage".
var result = {successful: null, errorMessage: null, hint: null};
var code = object.GetHint(result);
check(typeof code == "number", "GetHint answers its result code, got " + typeof code);
check(typeof result.successful == "boolean", "GetHint sets successful, got " + typeof result.successful);
if (result.successful === false)
    check(typeof result.errorMessage == "string" && result.errorMessage.length > 0,
          "a failure carries a message");

// A result object that knows only some of the names receives just those.
var partial = {successful: null};
object.GetHint(partial);
check(typeof partial.successful == "boolean", "a partial result object still gets successful");

// Something that is not an automation object is refused.
var arguments_ = [5, "text", true];
for (var i = 0; i < arguments_.length; i++) {
    try {
        object.GetHint(arguments_[i]);
        check(false, "GetHint(" + arguments_[i] + ") must fail");
    } catch (e) {
        check((e.number >>> 0) == 0x80070057, "GetHint(" + arguments_[i] + ") gives E_INVALIDARG, got " + hresult(e));
    }
}

// A script object is a fine callback.
try {
    object.SetCallback({NotifyWebsites: function () {}});
} catch (e) {
    check(false, "SetCallback with a script object failed with " + hresult(e));
}

if (failures == 0)
    WScript.Echo("PASS");
WScript.Quit(failures ? 1 : 0);
