// A search split by --numerators into pieces, each ended by its record, and the join that checks a
// set of pieces before it puts them together: so that a piece cut short, changed, lost or left
// over from another question is named, and never joined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "question.h"

// FNV-1a, 64 bits, the checksum a record holds of its piece's lines: hash is kFnvOffsetBasis for
// the first bytes, then what the bytes before gave.
inline constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ull;
uint64_t fnv1a_64(uint64_t hash, const char *data, size_t size);

// The record that ends a complete piece, one line: the question (every option that changes the
// lines, as the resume command writes them, the numerators searched and the value as its bits),
// the number of lines before it, their checksum and the version that wrote them:
//   # float-fractions 1.0.0 piece: --bound 4096 --numerators 1:512 --bits 0x40400000; lines 171; FNV-1a 64 1d5e...
// It begins with '#', which no line of an answer does, so that grep -v '^#' leaves it out.
std::string piece_record(const Question &question, Numerators numerators, int64_t lines, uint64_t checksum,
                         const std::string &version);

// What a join did: joined, or why not, as lines for standard error (without the program's name),
// and the commands that search again the numerators no good piece holds, for standard output.
struct JoinResult {
    bool joined = false;
    std::vector<std::string> problems;
    std::vector<std::string> commands;
};

// Checks the pieces of question.pieces against the question and its numerators, and only where
// every one holds writes the answer to question.output: beside it first (FILE.part), renamed once
// it is whole. A piece holds where its lines are those its record counts and checks (lines of the
// answer, in order, within its numerators; with --count one count), of the same question and made
// by this version; the pieces that hold must meet with no gap and no overlap, covering the
// numerators asked. Otherwise every bad piece is named with its reason, and every range that no
// good piece holds with the command (program, as the resume command writes it, with --record)
// that searches it again; nothing is written, and a file of question.output's name from before is
// removed, so that no answer is left that this join did not check. With --record the answer ends with its own record,
// so that it is a piece of a larger join.
JoinResult join_pieces(const Question &question, const std::string &program, const std::string &version);
