#ifndef ZELSERVERSTARTUP_H
#define ZELSERVERSTARTUP_H

#include <QString>

// The steps of the server's start-up that prepare its store folder and its
// settings; main runs them in order before anything else touches the store.

// Makes the store folder (home + "/Corvane/") with "covers/" and "gapless/",
// and sets appStoreDir. Every file directly in "gapless/" is removed; its
// sub-folders and what they hold stay.
void initDataFolders();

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
