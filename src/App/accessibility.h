#pragma once

// Teaches the accessibility layer (a screen reader, AT-SPI) how the tool's own controls read:
// the application by its display name (its application name is the data folder's), the history
// table's rows as check boxes, the diagnostic's pass and fail marks as named images and the
// dividers as separators. Called once the application object exists: the tool's interfaces
// then come before the toolkit's own. Safe to call more than once.
void installAccessibleInterfaces();
