' Every document class created by ProgID through the registry, as a page
' script creates it: properties read, methods called with missing,
' by-reference and wrongly typed arguments; each outcome printed.
Option Explicit
On Error Resume Next

Sub Report(label)
    If Err.Number = 0 Then
        WScript.Echo label & ": ok"
    Else
        WScript.Echo label & ": error " & Hex(Err.Number)
    End If
    Err.Clear
End Sub

Dim progIds, progId, doc, app, bars, found, page, x, y, pw
progIds = Array("TIF.ZeloDocument", "ZELF.ZeloDocument", "PDF.ZeloDocument")
For Each progId In progIds
    Set doc = Nothing
    Set doc = CreateObject(progId)
    Report progId & " created"
    WScript.Echo "type " & TypeName(doc)
    WScript.Echo "support " & doc.IsSupportSecuritySign
    Set app = doc.Application
    WScript.Echo "application " & TypeName(app) & " " & app.Name & " " & app.Creator
    Set bars = doc.CommandBars
    WScript.Echo "commandbars nothing " & (bars Is Nothing)
    Set found = doc.Container
    Report "container"
    found = doc.IsMyType(app)
    WScript.Echo "ismytype of no header " & found
    doc.AddFile "Z:\nowhere\none.zelf", False
    Report "addfile"
    ' No view: the seal methods have no viewer to place a seal in.
    doc.AddSecSignFromLocal "", "Z:\nowhere\seal.esp", ""
    Report "local empty signer"
    doc.AddSecSignFromLocal "signer", "Z:\nowhere\seal.esp", ""
    Report "local without a view"
    page = 0 : x = 100 : y = 400 : pw = "secret-1"
    doc.AddSecSignFromLocal "signer", "Z:\nowhere\seal.esp", "", pw, 1, page, x, y, 0, 0
    Report "local by reference"
    doc.AddSecSignFromLocal "signer", "Z:\nowhere\seal.esp", Empty, 12345, "yes", "one", Null, 1.5, 0, 0
    Report "local wrong types"
    doc.AddSecSignFromEkey "", 1, ""
    Report "ekey empty signer"
    doc.AddSecSignFromURL "signer", "http://example.invalid/seal", ""
    Report "url"
    doc.NoSuchMember
    Report "unknown member"
Next
WScript.Echo "END"
