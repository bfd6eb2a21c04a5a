' Seals the open PDF document with the mouse, the way a page's script lets
' its user do it: the script starts a seal from a seal package without a
' position (IsUserSetPosition 0) and without any dialog (IsShowUI 0), so the
' viewer waits for the user to place it; the seal's preview follows the
' pointer and a left click puts it there.  Here the container plays the
' user: Document.Container.ClickPage DX, DY moves the pointer to DX, DY
' pixels right of and below the top-left corner of the first page on screen
' and clicks there.  Then a copy of the sealed document is saved.
' The container hands over Value("signer"), Value("package"),
' Value("password"), Value("dx"), Value("dy") and Value("output").
Option Explicit

Dim host, signer, package, password, dx, dy, output
Set host = Document.Container
signer = host.Value("signer")
package = host.Value("package")
password = host.Value("password")
dx = CInt(host.Value("dx"))
dy = CInt(host.Value("dy"))
output = host.Value("output")

If Not Document.IsSupportSecuritySign Then
    host.Echo "this document takes no seal"
    Err.Raise 5, "seal-mouse-demo", "this document takes no seal"
End If

' signer, package, sign time (empty: now), password, IsUserSetPosition 0
' (page and position are the user's: the three zeros are not used),
' IsPromptSelectSign, IsShowUI
Document.AddSecSignFromLocal signer, package, "", password, 0, 0, 0, 0, 0, 0
host.Echo "placing the seal with the mouse for " & signer

host.ClickPage dx, dy
host.Echo "sealed with a click " & dx & " and " & dy & " pixels into the page"

host.SaveCopy output
host.Echo "saved " & output
