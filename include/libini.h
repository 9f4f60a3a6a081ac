#ifndef TVR_LIBINI_H
#define TVR_LIBINI_H

/** @file libini.h
 * A small engine for INI-style files: "[heading]" lines and "key=value" lines. A file is parsed once at
 * open into an index of headings and keys; values are read on demand from a working copy taken at open,
 * written values are added to that copy, and the real file is rewritten on close when something changed.
 *
 * Dialect:
 *  - A line ends at a line feed, carriage return or form feed (CRLF files read as LF files). Byte 26
 *    (Ctrl-Z) ends the file. A file holding a zero byte is refused.
 *  - "[name]" starts a heading; text after the ']' is ignored. "[]" names the unnamed heading, which also
 *    receives the keys that stand before the first heading, and always comes first.
 *  - "name=value": the key is the text before the first '=', the value everything after it ('=' included).
 *    A line that begins with '=' or holds no '=' defines nothing.
 *  - Names and values are trimmed of white space at both ends; a text of white space only keeps its
 *    first character. Names match without regard to ASCII case unless the mode holds 'i'.
 *  - A heading that stands twice merges; a key that stands twice in a heading keeps its first place in
 *    the order and its last value.
 *  - Comments: only when ini_open is given a non-empty comment text. A line whose first non-blank text
 *    is the comment text is skipped; inside a value, the comment text starts a comment right after the
 *    '=' (the value is then empty) or after white space (the value ends at that white space).
 *
 * Threads: a handle belongs to one thread at a time; the engine keeps no other state, so any number of
 * threads may each work on handles of their own at once, on the same file too (as readers).
 *
 * Files: only a regular file is read. A FIFO, device or directory under the name counts as missing, at
 * once, without being waited on. Outside 'r' the file is never reached through a symbolic link (one
 * there makes the open fail), and it and its '~' file are replaced by rename, never written in place.
 */
#include <stddef.h>

#include "TvrExport.h"

/** Handle of an open INI file; null when an open failed. */
typedef struct ini_t* ini_fd_t;

TVR_BEGIN_C

/** Opens an INI file and parses it into a new handle.
 * @param[in] name The file's name.
 * @param[in] mode 'r' (read only, the file is never written), 'w' (created empty when missing) or 'a'
 *            (must exist), then optionally 'b' (keep the file as it was at open in a backup whose name is
 *            the file name with its last character replaced by '~') and 'i' (names match
 *            case-sensitively). Outside 'r' that '~' file is the working backup while the handle is open.
 * @param[in] comment The comment text; null or "" means no comment syntax.
 * @return The handle, or null.
 * @par On failure
 * Answers null for a bad mode or name, a missing file in 'r' or 'a' mode, a name that is no regular file
 * (or, outside 'r', is a symbolic link), a file holding a zero byte, a file of 2 GiB or more, or a file
 * that cannot be read or backed up. Nothing is left behind.
 * @par Threads
 * Any thread; the handle then belongs to one thread at a time.
 */
TVR_API ini_fd_t ini_open(const char* name, const char* mode, const char* comment);
/** Rewrites the file when something changed (deletes it when no heading is left), then releases the
 * handle.
 * @param[in] fd The handle; it is no longer valid after 0.
 * @retval 0 Done; the handle is released.
 * @retval -1 A null handle, or the rewrite failed.
 * @par On failure
 * After a failed rewrite the handle stays open and the '~' file keeps the file as it was at open.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_close(ini_fd_t fd);
/** As ini_close, but the handle stays open.
 * @param[in] fd The handle.
 * @retval 0 Done.
 * @retval -1 A null handle, or the rewrite failed.
 * @par On failure
 * The file stays as it was; the handle and its changes stay.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_flush(ini_fd_t fd);

/** Selects a heading (and no key).
 * @param[in] fd The handle.
 * @param[in] heading The heading's name.
 * @retval 0 Found and selected.
 * @retval -1 Not found (or a null argument).
 * @par On failure
 * A missing heading is remembered and selected, so that a following write creates it and reads fail.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_locateHeading(ini_fd_t fd, const char* heading);
/** Selects a key of the selected heading.
 * @param[in] fd The handle.
 * @param[in] key The key's name.
 * @retval 0 Found and selected.
 * @retval -1 Not found, no heading selected, or a null argument.
 * @par On failure
 * A missing key is remembered and selected, so that a following write creates it and reads fail.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_locateKey(ini_fd_t fd, const char* key);
/** Name of the selected heading (a remembered missing one included).
 * @param[in] fd The handle.
 * @return The name, valid until the handle changes; null when none is selected.
 * @par On failure
 * Answers null.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API const char* ini_currentHeading(ini_fd_t fd);
/** Name of the selected key (a remembered missing one included).
 * @param[in] fd The handle.
 * @return The name, valid until the handle changes; null when none is selected.
 * @par On failure
 * Answers null.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API const char* ini_currentKey(ini_fd_t fd);
/** Length of the selected value, or of the current list item in list mode.
 * @param[in] fd The handle.
 * @return Length in bytes; -1 when no real key is selected.
 * @par On failure
 * Answers -1.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_dataLength(ini_fd_t fd);

/** Reads the selected value as text: at most size - 1 bytes (or the current list item, then moving to
 * the next), terminated and trimmed.
 * @param[in] fd The handle.
 * @param[out] str Receives the text.
 * @param[in] size Room of str in bytes.
 * @return The number of bytes taken before trimming, or -1.
 * @par On failure
 * -1 for size 0, a null argument, no real key selected, or past the last list item.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_readString(ini_fd_t fd, char* str, size_t size);
/** Reads one decimal number (optional sign, leading blanks skipped) from the start of the selected value
 * (or list item); text after the number is ignored.
 * @param[in] fd The handle.
 * @param[out] value Receives the number.
 * @retval 0 Read.
 * @retval -1 An empty value, no number, a number an int cannot hold, or no real key selected.
 * @par On failure
 * value is left untouched.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_readInt(ini_fd_t fd, int* value);
/** As ini_readInt, for a long.
 * @param[in] fd The handle.
 * @param[out] value Receives the number.
 * @retval 0 Read.
 * @retval -1 An empty value, no number, a number a long cannot hold, or no real key selected.
 * @par On failure
 * value is left untouched.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_readLong(ini_fd_t fd, long* value);
/** As ini_readInt, for a decimal floating-point number.
 * @param[in] fd The handle.
 * @param[out] value Receives the number.
 * @retval 0 Read.
 * @retval -1 An empty value, no number, a number a double cannot hold, or no real key selected.
 * @par On failure
 * value is left untouched.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_readDouble(ini_fd_t fd, double* value);
/** Reads the selected value as a truth value: "1", "true", "on", "yes" give 1 and "0", "false", "off",
 * "no" give 0, in any case.
 * @param[in] fd The handle.
 * @param[out] value Receives 0 or 1.
 * @retval 0 Read.
 * @retval -1 Any other word (an empty value too), or no real key selected.
 * @par On failure
 * value is left untouched.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_readBool(ini_fd_t fd, int* value);

/** Writes a text as the value of the selected key of the selected heading, creating either when it was
 * remembered as missing.
 * @param[in] fd The handle.
 * @param[in] str The value.
 * @retval 0 Written into the working copy (the file follows at close or flush).
 * @retval -1 'r' mode, no selected heading and key, or a name or value that could not be read back from
 *         the rewritten file (a line break or Ctrl-Z anywhere, '=' in a key name or '[' at its start, ']'
 *         in a heading name, the comment text in any of them).
 * @par On failure
 * Nothing changes.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_writeString(ini_fd_t fd, const char* str);
/** As ini_writeString, with the number in decimal.
 * @param[in] fd The handle.
 * @param[in] value The value.
 * @retval 0 Written into the working copy.
 * @retval -1 As ini_writeString.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_writeInt(ini_fd_t fd, int value);
/** As ini_writeString, with the number in decimal.
 * @param[in] fd The handle.
 * @param[in] value The value.
 * @retval 0 Written into the working copy.
 * @retval -1 As ini_writeString.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_writeLong(ini_fd_t fd, long value);
/** As ini_writeString, with the number as "%f" writes it.
 * @param[in] fd The handle.
 * @param[in] value The value.
 * @retval 0 Written into the working copy.
 * @retval -1 As ini_writeString.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_writeDouble(ini_fd_t fd, double value);
/** As ini_writeString, with "true" or "false".
 * @param[in] fd The handle.
 * @param[in] value 0 or 1; anything else is refused.
 * @retval 0 Written into the working copy.
 * @retval -1 A value other than 0 and 1, or as ini_writeString.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_writeBool(ini_fd_t fd, int value);

/** Deletes the selected key.
 * @param[in] fd The handle.
 * @retval 0 Deleted.
 * @retval -1 'r' mode, or no real key selected.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_deleteKey(ini_fd_t fd);
/** Deletes the selected heading with its keys.
 * @param[in] fd The handle.
 * @retval 0 Deleted.
 * @retval -1 'r' mode, or no real heading selected.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_deleteHeading(ini_fd_t fd);
/** Deletes every heading and key; the file is deleted at close unless something is written again.
 * @param[in] fd The handle.
 * @retval 0 Deleted.
 * @retval -1 'r' mode, or a null handle.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_delete(ini_fd_t fd);
/** Copies every key of every heading of src into dst (later values win).
 * @param[in,out] dst The handle written to; not in 'r' mode.
 * @param[in] src The handle read from; may be dst itself.
 * @retval 0 Every key copied.
 * @retval -1 A null handle, dst in 'r' mode, or a key that could not be written (the others are
 *         still copied).
 * @par On failure
 * Keys written before the failure stay written.
 * @par Threads
 * The thread that holds both handles.
 */
TVR_API int ini_append(ini_fd_t dst, ini_fd_t src);

/** Switches list mode: with delimiter characters set, a value reads as a list of items. Each non-blank
 * delimiter ends an item (two in a row give an empty item); a run of blank delimiters counts as one, and
 * not at all next to another delimiter or at either end of the value.
 * @param[in] fd The handle.
 * @param[in] delims The delimiter characters; null or "" switches list mode off.
 * @retval 0 Set.
 * @retval -1 A null handle.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_listDelims(ini_fd_t fd, const char* delims);
/** Number of items of the selected value in list mode.
 * @param[in] fd The handle.
 * @return The count (0 for an empty value), or -1 outside list mode or without a value.
 * @par On failure
 * Answers -1.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_listLength(ini_fd_t fd);
/** Makes an item of the selected value the current one.
 * @param[in] fd The handle.
 * @param[in] index Index of the item, from 0.
 * @retval 0 Selected.
 * @retval -1 Not below the item count, outside list mode, or without a value.
 * @par On failure
 * The current item stays.
 * @par Threads
 * The thread that holds the handle.
 */
TVR_API int ini_listIndex(ini_fd_t fd, unsigned long index);

TVR_END_C

#endif
