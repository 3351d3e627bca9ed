#ifndef ZELSERVERSTARTUP_H
#define ZELSERVERSTARTUP_H

#include <QString>

// The steps of the server's start-up that prepare its store folder and its
// settings; main runs them in order before anything else touches the store.

// Lets the C library load the local time zone once instead of checking its
// file again for every local date-time (each track row has two). Run first
// in main, before any other thread exists: it sets TZ in the environment.
void pinLocalTimeZone();

// Makes the store folder (home + "/Corvane/") with "covers/" and "gapless/",
// and sets appStoreDir.
void initDataFolders();

// Removes every file directly in "gapless/"; its sub-folders and what they
// hold stay. Run once this start is known to be the only instance: the files
// belong to the server that runs.
void cleanGaplessFolder();

// Makes "pictures/radio/" and, when its default station icon
// "fstream-icon.png" is missing, installs it with its device bitmap
// "fstream-icon.bmp" beside it. An existing PNG is left alone, even when the
// bitmap is missing.
void initPicturesFolder();

// The two one-time settings migrations of group "SmallUpdates": the
// 13-entry category list ("ChangeDefCatsFormat1", again whenever the stored
// list is empty) and embedding tags switched off ("TurnEmbedTagsOff1").
void applySettingsMigrations();

// The stop file: the server runs while it exists.
QString serverStopFilePath();

#endif // ZELSERVERSTARTUP_H
