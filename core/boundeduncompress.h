#pragma once

#include <QByteArray>

// Reads data in Qt's compressed form (qCompress: a 4-byte big-endian length
// of the uncompressed data, then a zlib stream) like qUncompress, but never
// produces or reserves more than maxSize bytes. qUncompress trusts the length
// at the head and reserves that much up front, and keeps inflating whatever
// the stream yields; both are unsafe for data from outside the program.
//
// Gives an empty array when the data is not valid compressed data, when it
// ends before the stream does, or when the uncompressed data would be longer
// than maxSize. Bytes after the end of the stream are ignored, as qUncompress
// ignores them.
QByteArray boundedUncompress(const QByteArray &data, int maxSize);
