// qzconfig's side of the configuration record: the record of this machine before any choice,
// and writing it as "qz.cfg". The byte layout is base/config_record.h, which the starter reads.
#pragma once

#include <string>

#include "base/config_record.h"
#include "base/error.h"

// A record carrying the no-coprocessor flag of this machine (from the BIOS equipment word);
// resolution 0, no driver and no directories yet.
ConfigRecord new_config_record();

// Writes the record to dos_path whole or not at all: kCantOpen when the file cannot be created
// or the record does not fit its fields, kErrorWriting when writing it fails. On failure an
// earlier file of that name is left as it was.
Error write_config_file(const std::string& dos_path, const ConfigRecord& record);
