// The same through JScript, which reports the HRESULT itself.
function hex(e) { return (e.number >>> 0).toString(16).toUpperCase(); }
function attempt(label, f) {
    try { var r = f(); WScript.Echo(label + ": ok" + (r === undefined ? "" : " " + r)); }
    catch (e) { WScript.Echo(label + ": error " + hex(e)); }
}
var progIds = ["TIF.ZeloDocument", "ZELF.ZeloDocument", "PDF.ZeloDocument"];
for (var i = 0; i < progIds.length; ++i) {
    var doc = new ActiveXObject(progIds[i]);
    WScript.Echo(progIds[i]);
    attempt("support", function () { return doc.IsSupportSecuritySign; });
    attempt("application", function () { var a = doc.Application; return a.Name + " " + a.Creator; });
    attempt("commandbars", function () { return doc.CommandBars === null; });
    attempt("container", function () { return doc.Container; });
    attempt("local empty signer", function () { doc.AddSecSignFromLocal("", "Z:\\nowhere\\seal.esp", ""); });
    attempt("local missing required", function () { doc.AddSecSignFromLocal("signer"); });
    attempt("local without a view", function () {
        doc.AddSecSignFromLocal("signer", "Z:\\nowhere\\seal.esp", "", "secret-1", 1, 0, 100, 400, 0, 0);
    });
    attempt("ekey empty signer", function () { doc.AddSecSignFromEkey("", 1, ""); });
    attempt("ekey type as text", function () { doc.AddSecSignFromEkey("signer", "not a number", ""); });
    attempt("url", function () { doc.AddSecSignFromURL("signer", "http://example.invalid/", ""); });
}
WScript.Echo("END");
