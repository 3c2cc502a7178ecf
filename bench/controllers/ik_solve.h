#pragma once

// Times the IK solve against plain arrays and prints its rows; false when
// the two sides end in different poses.
bool runIKSection(bool smoke);
