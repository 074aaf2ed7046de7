// Moving the settings between the settings store and the portable settings file ("Quelvan.ini"
// in the program's folder). The settings page only records the request; nothing at start-up or
// exit performs it.
#pragma once

// Performs a requested migration: to the portable file outside portable mode, else back into the
// default store.
void QVUIMigrateSettings();
// Writes a copy of the application key's tree to the portable file; the current store is left
// as it was. Throws KQException when the file cannot be written.
void QVUIMigrateSettingsToPortable();
// Replaces the application key of the default store with the current store's. Nothing happens
// when the current store is the default one: the key would be deleted before being copied.
void QVUIMigrateSettingsToRegistry();
