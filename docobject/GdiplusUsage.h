// GDI+ is started by the first document object and shut down when the last
// one goes.
#pragma once

void AcquireGdiplus();
void ReleaseGdiplus();
int GdiplusUsageCount();
