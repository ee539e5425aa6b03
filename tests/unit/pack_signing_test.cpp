// An installer made by nep-pack can be signed on Linux with osslsigncode:
// the signature verifies, and fails once the package is changed after
// signing; a signed installer used as a stub loses its signature, so the
// new installer can be signed again.
#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "pack_stub_fixture.h"
#include "package/format.h"
#include "package/package_writer.h"
#include "package/pe_resources.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

bool HaveTool(const char* name) {
  return system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

int Shell(const std::string& command) { return system((command + " >/dev/null 2>&1").c_str()); }

class PackSigningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("osslsigncode") || !HaveTool("openssl")) {
      GTEST_SKIP() << "osslsigncode or openssl missing: run scripts/setup.sh";
    }
    dir = TempDir("pack-signing");
    key = dir + "/key.pem";
    cert = dir + "/cert.pem";
    ASSERT_EQ(Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=nep test'"
                    " -addext extendedKeyUsage=codeSigning -keyout " + key + " -out " + cert),
              0);
    ASSERT_TRUE(WriteFileBytes(dir + "/stub.exe", MinimalPeImage(false)));
    ASSERT_TRUE(WriteFileBytes(dir + "/tool.exe", SampleBytes(40000, 7, true)));
    ASSERT_TRUE(WriteFileBytes(dir + "/nep.toml",
                               std::string("[application]\nname = 'Signed'\n"
                                           "[[files]]\nsource = 'tool.exe'\n")));
  }
  int sign(const std::string& in, const std::string& out) {
    return Shell("osslsigncode sign -certs " + cert + " -key " + key + " -n Signed -in " + in +
                 " -out " + out);
  }
  int verify(const std::string& file) {
    return Shell("osslsigncode verify -CAfile " + cert + " -in " + file);
  }
  std::string dir, key, cert;
};

TEST_F(PackSigningTest, SignedInstallerVerifiesUntilItsPackageChanges) {
  std::string setup = dir + "/setup.exe", signedSetup = dir + "/signed.exe";
  ASSERT_EQ(Pack({"build", dir + "/nep.toml", "-o", setup, "--stub", dir + "/stub.exe", "-q"}).code,
            kExitOk);
  ASSERT_EQ(sign(setup, signedSetup), 0);
  EXPECT_EQ(verify(signedSetup), 0);

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileBytes(signedSetup, &bytes));
  uint64_t offset = 0;
  uint32_t size = 0;
  std::string error;
  ASSERT_TRUE(FindPackageResource(bytes, &offset, &size, &error)) << error;
  bytes[offset + sizeof(ArchiveHeader) + 10] ^= 0x01;  // a byte of the packed file
  std::string changed = dir + "/changed.exe";
  ASSERT_TRUE(WriteFileBytes(changed, bytes));
  EXPECT_NE(verify(changed), 0);

  // The signed installer as a stub: the signature goes, the new one signs.
  std::string again = dir + "/again.exe", againSigned = dir + "/again-signed.exe";
  PackRun rebuild = Pack({"build", dir + "/nep.toml", "-o", again, "--stub", signedSetup});
  ASSERT_EQ(rebuild.code, kExitOk) << rebuild.err;
  EXPECT_NE(rebuild.err.find("removed the stub's signature"), std::string::npos);
  EXPECT_NE(verify(again), 0) << "no signature is left";
  ASSERT_EQ(sign(again, againSigned), 0);
  EXPECT_EQ(verify(againSigned), 0);
}

}  // namespace
