#pragma once
// Folder walking, and paths taken from PostScript string literals.

// Called with each file's POSIX path; returning true stops the walk.
using IMG_FolderCallback = bool (*)(char* path, void* userData);

// Walks the folder at a POSIX path, and its sub-folders down to `depth`
// (0 own files only, negative no limit). Folders reached through aliases are
// not walked. 0 when the walk reached its end; 1 when it could not start, a
// path could not be made, or the callback stopped it.
int IMG_IterateFolder(const char* path, short depth, IMG_FolderCallback callback, void* userData);

// Decodes a literal "(...)" into out (len bytes, NUL included); returns the
// number of characters produced. Anything else gives an empty out and 0.
int ExtractStringFromPostscriptLiteral(const char* literal, char* out, int len);

// A path found in a picture file, decoded when it is a literal. Returns its
// style code; when it is no full path, or holds control characters, out is
// emptied and the result is -1.
int ExtractFullPathFromString(const char* value, char* out, int len);
