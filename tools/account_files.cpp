#include "tools/account_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "common/bytes.h"
#include "platform/cp437.h"
#include "platform/error.h"
#include "tools/text_out.h"

namespace talmero {

std::int64_t FileImage::Records(int length) const {
  const auto l = static_cast<std::uint64_t>(length);
  return static_cast<std::int64_t>((size + l - 1) / l);
}

void FileImage::CopyRecord(std::int64_t n, std::uint8_t* out, std::size_t length) const {
  talmero::CopyRecord(bytes, static_cast<int>(length), n, std::span(out, length));
}

FileImage ReadImage(FileSystem& files, const std::string& name, std::uint64_t limit) {
  FileImage image;
  image.name = name;
  try {
    // Absent, or something that is no regular file (a FIFO, a directory, a
    // device): that is named for what it is, not as missing. Opening it for
    // reading refuses it at once, without waiting on a FIFO.
    std::unique_ptr<File> file;
    try {
      file = files.Open(name, OpenMode::kReadOnly);
    } catch (const PlatformError& error) {
      if (error.code() == ENOENT) return image;
      throw;
    }
    image.size = file->Size();
    image.bytes.resize(static_cast<std::size_t>(std::min(image.size, limit)));
    image.bytes.resize(ReadFully(*file, 0, image.bytes));
    file->Close();
    image.state = FileImage::State::kRead;
  } catch (const PlatformError& error) {
    image.state = FileImage::State::kUnreadable;
    image.reason = error.reason().empty() ? error.what() : error.reason();
    image.bytes.clear();
  }
  return image;
}

RecordImage ImageOf(const FileImage& file, int record_length) { return RecordImage(record_length, file.bytes); }

YearFile YearOf(const FileImage& year) { return YearFile::Decode(ImageOf(year, kYearRecordLength)); }

std::string FieldText(std::string_view cp437) {
  std::string text;
  AppendFieldText(text, cp437);
  return text;
}

HeadingsFile HeadingsOf(const FileImage& headings) { return HeadingsFile::Decode(ImageOf(headings, kHeadingLength)); }
Balances BalancesOf(const FileImage& balances) { return Balances::Decode(ImageOf(balances, kAmountRecordLength)); }
MonthlyAnalysis AnalysisOf(const FileImage& analysis) {
  return MonthlyAnalysis::Decode(ImageOf(analysis, kAmountRecordLength));
}
AssetCategoriesFile AssetCategoriesOf(const FileImage& categories) {
  return AssetCategoriesFile::Decode(ImageOf(categories, kAssetCategoryRecordLength));
}

std::string AccountName(const HeadingsFile& headings, int account) {
  if (account < 1 || account > kAccounts) return "";
  return FieldText(headings.names[static_cast<std::size_t>(account - 1)]);
}

std::string CategoryName(const HeadingsFile& headings, int category) {
  if (category < 1 || category > kCategories) return "";
  return FieldText(headings.names[static_cast<std::size_t>(CategoryHeadingRecord(category) - 1)]);
}

std::string AccountName(const FileImage& headings, int account) { return AccountName(HeadingsOf(headings), account); }
std::string CategoryName(const FileImage& headings, int category) { return CategoryName(HeadingsOf(headings), category); }

TransactionHeader HeaderOf(const FileImage& transactions) {
  return UnpackTransactionHeader(transactions.Record<kTransactionRecordLength>(1));
}

TransactionRecord TransactionAt(const FileImage& transactions, int record) {
  return UnpackTransaction(transactions.Record<kTransactionRecordLength>(record));
}

int TransactionsEnd(const FileImage& transactions) {
  const std::int64_t records = std::min<std::int64_t>(transactions.Records(kTransactionRecordLength), kMaxRecordNumber);
  return static_cast<int>(std::clamp<std::int64_t>(HeaderOf(transactions).LastRecord, 1, std::max<std::int64_t>(records, 1)));
}

std::vector<std::string> IndexFileNames() {
  std::vector<std::string> names;
  for (int a = 1; a <= kAccounts; ++a) names.push_back(AccountIndexName(a));
  for (int c = 1; c <= kCategories; ++c) names.push_back(CategoryIndexName(c));
  return names;
}

bool IsIndexFileName(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".ind";
}

}  // namespace talmero
