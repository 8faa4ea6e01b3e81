#include "platform/block_cipher.h"

#include <QByteArray>

#include <gmock/gmock.h>

namespace zephyn::platform {
namespace {

std::string bytes(std::string_view hex) {
    return QByteArray::fromHex(QByteArray::fromRawData(hex.data(), static_cast<qsizetype>(hex.size()))).toStdString();
}

// The CBC-AES128 example of NIST SP 800-38A (F.2.1 and F.2.2): four blocks, each way.
TEST(BlockCipher, Aes128CbcGivesThePublishedBlocksBothWaysAndRefusesOtherLengths) {
    const std::string key = bytes("2b7e151628aed2a6abf7158809cf4f3c");
    const std::string iv = bytes("000102030405060708090a0b0c0d0e0f");
    const std::string plain = bytes(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
        "f69f2445df4f9b17ad2b417be66c3710");
    const std::string cipher = bytes(
        "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e22229516"
        "3ff1caa1681fac09120eca307586e1a7");
    EXPECT_EQ(aes_128_cbc(key, iv, plain, true), cipher);
    EXPECT_EQ(aes_128_cbc(key, iv, cipher, false), plain);
    EXPECT_EQ(aes_128_cbc(key, iv, "", true), "");

    struct Case {
        std::string key, iv, input;
    };
    for (const Case& wrong : std::vector<Case>{{key.substr(1), iv, plain},
                                               {key + key, iv, plain},
                                               {key, iv.substr(1), plain},
                                               {key, iv, plain.substr(1)}}) {
        EXPECT_EQ(aes_128_cbc(wrong.key, wrong.iv, wrong.input, true), std::nullopt)
            << wrong.key.size() << " " << wrong.iv.size() << " " << wrong.input.size();
        EXPECT_EQ(aes_128_cbc(wrong.key, wrong.iv, wrong.input, false), std::nullopt);
    }
}

}  // namespace
}  // namespace zephyn::platform
