' Seals the open PDF document the way a page's script does: a seal from a
' seal package, placed on an explicit page and position, with no dialog
' (IsShowUI 0), then a copy of the sealed document saved.  The container
' that runs it hands over what it needs through Document.Container:
' Value("signer"), Value("package"), Value("password"), Value("page"),
' Value("x"), Value("y") (the seal's top-left corner in PDF user space) and
' Value("output") (where the copy goes); Echo prints a line in its output.
Option Explicit

Dim host, signer, package, password, page, x, y, output
Set host = Document.Container
signer = host.Value("signer")
package = host.Value("package")
password = host.Value("password")
page = CInt(host.Value("page"))
x = CInt(host.Value("x"))
y = CInt(host.Value("y"))
output = host.Value("output")

If Not Document.IsSupportSecuritySign Then
    host.Echo "this document takes no seal"
    Err.Raise 5, "seal-demo", "this document takes no seal"
End If

' signer, package, sign time (empty: now), password, IsUserSetPosition,
' page, x, y, IsPromptSelectSign, IsShowUI
Document.AddSecSignFromLocal signer, package, "", password, 1, page, x, y, 0, 0
host.Echo "sealed page " & page & " at (" & x & ", " & y & ") for " & signer

host.SaveCopy output
host.Echo "saved " & output
