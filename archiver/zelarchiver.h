#ifndef ZELARCHIVER_H
#define ZELARCHIVER_H

// Packs the files directly in a folder (hidden ones too; no sub-folders, no
// folder entries) into folder + ".zip", replacing a zip of that name. Every
// entry is deflated under its flat file name; a file larger than 25 MiB goes
// in as pieces "<name>.part01", "<name>.part02", ... taken straight from
// byte ranges of the file, so the folder is left exactly as it was. A file
// that cannot be read is left out. True only when a complete zip was
// written; no exception leaves the call. Warnings of the zip writer go to
// qWarning; nothing else is logged.
extern "C" __attribute__((visibility("default"))) bool ArchiveDirectory(const char16_t *folder);

#endif // ZELARCHIVER_H
