// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The fuzz targets' bodies, also run by the corpus replay test: true when the input was
// read as a workbook, false when it was refused with a varnel::Error.
#include <cstddef>
#include <cstdint>

bool fuzzXlsImport(const std::uint8_t* data, std::size_t size); // true when the workbook opened
bool fuzzXlsxReader(const std::uint8_t* data, std::size_t size);
bool fuzzOdsReader(const std::uint8_t* data, std::size_t size);
bool fuzzCsvReader(const std::uint8_t* data, std::size_t size);
// Refuses nothing: every formula of the input gets a result.
void fuzzFormulas(const std::uint8_t* data, std::size_t size);

// The worksheet scanner beside libxml2 over one worksheet part: it handed the part over,
// or read it and gave what libxml2 gives, or it differed (a finding).
enum class SheetDataVerdict { HandedOver, Scanned, Differed };
SheetDataVerdict fuzzSheetDataScanner(const std::uint8_t* data, std::size_t size);

// ISA-L beside libzip's inflating over one deflated member: true when they agree (the same
// bytes, or both failing after the start of one stream).
bool fuzzZipMemberInflaters(const std::uint8_t* data, std::size_t size);
