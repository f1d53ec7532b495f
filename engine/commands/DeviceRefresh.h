// The device refresh of both command sets (DEVCON): asks udev to announce the maker's USB
// devices again, so that a link that dropped off may come back. Only root may do that; a
// refresh that cannot run or fails is said in the log, since the run then goes on as if
// it had not been asked for.
#pragma once

class CScanUtility;

void refreshMakerDevices(CScanUtility* utility);
