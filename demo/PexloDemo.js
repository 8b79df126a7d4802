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
show("GetConfigurationStatus returned " + code, status);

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
