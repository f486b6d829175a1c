// A session on the fake host with a catalogue on disk, for the download tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "call/door_session.h"
#include "test_support.h"

namespace verdax::testing {

struct CatalogueLine {
  std::string fileName;
  char forcedFlag = ' ';
  int16_t downloadCount = 0;
};

class TransferTest : public ::testing::Test {
 protected:
  TransferTest() {
    BuildColourSet(session.terminal.colours);
    int16_t irq = 0;
    fake.link.OpenPort(2, irq, 8, 0, 19200, 3, 0);
    session.caller.fullName = "ANN CALLER";
    session.caller.portDigit = "2";
    session.config.portAddressSetting = "0";
    session.config.protocolProgram = "dsz";
    session.forcedFilePath = Path("forced.dat");
  }

  // Writes filebase.dat with these entries (1..n) and loads it.
  void WriteCatalogue(const std::vector<CatalogueLine>& lines) {
    std::string bytes;
    for (const CatalogueLine& line : lines) {
      CatalogueEntry entry;
      entry.fileName = line.fileName;
      entry.description = "about " + line.fileName;
      entry.securityText = "10";
      entry.forcedFlag = line.forcedFlag;
      entry.downloadCount = line.downloadCount;
      bytes += EncodeCatalogueRecord(entry);
    }
    fake.dir.Write("filebase.dat", bytes);
    session.forced.forcedActive = LoadCatalogue(*fake.files, "filebase.dat", session.catalogue);
  }

  // The download count of record n as filebase.dat holds it now.
  int16_t CountOnDisk(int n) {
    std::string bytes = fake.dir.Read("filebase.dat");
    auto offset = static_cast<size_t>((n - 1) * CATALOGUE_RECORD_SIZE);
    return DecodeCatalogueRecord(std::string_view(bytes).substr(offset, CATALOGUE_RECORD_SIZE))
        .downloadCount;
  }

  std::string Path(const std::string& relative) const {
    return (fake.dir.path() / relative).string();
  }

  FakeHost fake;
  DoorSession session{fake.host};
};

}  // namespace verdax::testing
