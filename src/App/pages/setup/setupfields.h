#pragma once

#include "setupcontroller.h"
#include "widgets/formfield.h"

// Pieces that several sections of the Configure page share.

// A controller option list in the form a drop-down takes.
DropdownField::Options dropdownOptions(const SetupOptions &options);

// "invalid IP" unless the text, exactly as typed, is an IPv4 or IPv6 address.
QString ipCheck(const QString &text);
// The same on the trimmed text, which may also be empty.
QString optionalIpCheck(const QString &text);
