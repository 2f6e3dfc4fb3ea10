// Handing over to the vendor's USB driver setup program.
#pragma once

// Writes the embedded driver setup program to the temporary folder, starts it and waits until
// it has ended. Throws "Unable to access temp directory" or "Unable to write to temp directory";
// how the setup program itself ends is not reported.
void InstallUSBDrivers();
