#ifndef TVR_LIBINI_H
#define TVR_LIBINI_H

// A small engine for INI-style files: "[heading]" lines and "key=value" lines. A file is parsed once at
// open into an index of headings and keys; values are read on demand from a working copy taken at open,
// written values are added to that copy, and the real file is rewritten on close when something changed.
//
// Dialect:
//  - A line ends at a line feed, carriage return or form feed (CRLF files read as LF files). Byte 26
//    (Ctrl-Z) ends the file. A file holding a zero byte is refused.
//  - "[name]" starts a heading; text after the ']' is ignored. "[]" names the unnamed heading, which also
//    receives the keys that stand before the first heading, and always comes first.
//  - "name=value": the key is the text before the first '=', the value everything after it ('=' included).
//    A line that begins with '=' or holds no '=' defines nothing.
//  - Names and values are trimmed of white space at both ends; a text of white space only keeps its
//    first character. Names match without regard to ASCII case unless the mode holds 'i'.
//  - A heading that stands twice merges; a key that stands twice in a heading keeps its first place in
//    the order and its last value.
//  - Comments: only when ini_open is given a non-empty comment text. A line whose first non-blank text
//    is the comment text is skipped; inside a value, the comment text starts a comment right after the
//    '=' (the value is then empty) or after white space (the value ends at that white space).
//
// Threads: a handle belongs to one thread at a time; the engine keeps no other state, so any number of
// threads may each work on handles of their own at once, on the same file too (as readers).
//
// Files: only a regular file is read. A FIFO, device or directory under the name counts as missing, at
// once, without being waited on. Outside 'r' the file is never reached through a symbolic link (one
// there makes the open fail), and it and its '~' file are replaced by rename, never written in place.
#include <stddef.h>

#include "TvrExport.h"

typedef struct ini_t* ini_fd_t;

TVR_BEGIN_C

// mode: 'r' (read only, the file is never written), 'w' (created empty when missing) or 'a' (must
// exist), then optionally 'b' (keep the file as it was at open in a backup whose name is the file name
// with its last character replaced by '~') and 'i' (names match case-sensitively). Outside 'r' that '~'
// file is the working backup while the handle is open. comment: null or "" = no comment syntax.
// Answers null for a bad mode or name, a missing file in 'r' or 'a' mode, a name that is no regular file
// (or, outside 'r', is a symbolic link), a file holding a zero byte, a file of 2 GiB or more, or a file
// that cannot be read or backed up.
TVR_API ini_fd_t ini_open(const char* name, const char* mode, const char* comment);
// Rewrites the file when something changed (deletes it when no heading is left), then releases the
// handle. -1 for a null handle or a failed rewrite; the handle then stays open and the '~' file keeps
// the file as it was at open.
TVR_API int ini_close(ini_fd_t fd);
// As ini_close, but the handle stays open.
TVR_API int ini_flush(ini_fd_t fd);

// 0 when found. A missing heading or key answers -1 and is remembered, so that a following write
// creates it and reads fail.
TVR_API int ini_locateHeading(ini_fd_t fd, const char* heading);
TVR_API int ini_locateKey(ini_fd_t fd, const char* key);
// Name of the selected heading or key (a remembered missing one included), or null.
TVR_API const char* ini_currentHeading(ini_fd_t fd);
TVR_API const char* ini_currentKey(ini_fd_t fd);
// Length in bytes of the selected value, or of the current list item in list mode; -1 if none.
TVR_API int ini_dataLength(ini_fd_t fd);

// Copies at most size - 1 bytes of the value (or of the current list item, then moving to the next),
// terminates and trims them; answers the number of bytes taken before trimming, -1 on failure.
TVR_API int ini_readString(ini_fd_t fd, char* str, size_t size);
// One decimal number (optional sign, leading blanks skipped) from the start of the value; text after
// the number is ignored. -1 for an empty value, no number, or a number the type cannot hold.
TVR_API int ini_readInt(ini_fd_t fd, int* value);
TVR_API int ini_readLong(ini_fd_t fd, long* value);
TVR_API int ini_readDouble(ini_fd_t fd, double* value);
// "1", "true", "on", "yes" give 1 and "0", "false", "off", "no" give 0, in any case; other words -1.
TVR_API int ini_readBool(ini_fd_t fd, int* value);

// Write the selected key of the selected heading, creating either when it was remembered as missing.
// -1 in 'r' mode, without a selected heading and key, or for a name or value that could not be read
// back from the rewritten file (a line break or Ctrl-Z anywhere, '=' in a key name or '[' at its start,
// ']' in a heading name, the comment text in any of them). ini_writeBool takes only 0 and 1.
TVR_API int ini_writeString(ini_fd_t fd, const char* str);
TVR_API int ini_writeInt(ini_fd_t fd, int value);
TVR_API int ini_writeLong(ini_fd_t fd, long value);
TVR_API int ini_writeDouble(ini_fd_t fd, double value);
TVR_API int ini_writeBool(ini_fd_t fd, int value);

// Delete the selected key, the selected heading with its keys, or everything. -1 in 'r' mode or when
// nothing real is selected.
TVR_API int ini_deleteKey(ini_fd_t fd);
TVR_API int ini_deleteHeading(ini_fd_t fd);
TVR_API int ini_delete(ini_fd_t fd);
// Copies every key of every heading of src into dst (later values win).
TVR_API int ini_append(ini_fd_t dst, ini_fd_t src);

// List mode: with delimiter characters set, a value reads as a list of items. Each non-blank delimiter
// ends an item (two in a row give an empty item); a run of blank delimiters counts as one, and not at
// all next to another delimiter or at either end of the value. null or "" switches list mode off.
TVR_API int ini_listDelims(ini_fd_t fd, const char* delims);
// Number of items of the selected value (0 for an empty value), -1 outside list mode or without a value.
TVR_API int ini_listLength(ini_fd_t fd);
// Makes item index the current one; -1 when it is not below the item count.
TVR_API int ini_listIndex(ini_fd_t fd, unsigned long index);

TVR_END_C

#endif
