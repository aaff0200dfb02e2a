#pragma once
// Client names and the stored form each must take, for the engine's and the agent's
// tests alike: both sides must store and read back exactly these.
#include <string>
#include <vector>

namespace backupengine::testing {

struct stored_name_case {
    std::string client;
    std::string stored;
};

inline std::vector<stored_name_case> stored_name_cases() {
    const std::string long_242(242, 'n');
    const std::string long_255 = std::string(251, 'm') + ".doc";
    // "~" becomes "~~~7E": the stored form is 225 and 226 bytes long.
    const std::string tilde_220 = "~" + std::string(220, 't');
    const std::string tilde_221 = "~" + std::string(221, 't');
    return {
        {"colb-FP1600000000", "~~colb-~46P1600000000"},
        {"ver-FP123", "~~ver-~46P123"},
        {"orph-FPxdeleted", "~~orph-~46Pxdelete~64"},
        {"Model-FP16.onnx", "~~Model-~46P16.onnx"},
        {"x", "x"},
        {"x.cdp", "~~x.cd~70"},
        {"x.cdp.cdp", "~~x.cdp.cd~70"},
        {"deleted", "~~delete~64"},
        {"notdeleted", "~~notdelete~64"},
        {".fpsrv-pool", "~~.fpsrv-pool"},
        {".fpsrv-tmp-0123456789abcdef0123", "~~.fpsrv-tmp-0123456789abcdef0123"},
        {"~$lock.docx", "~~~7E$lock.docx"},
        {"a~b", "a~b"},
        {"plain.txt", "plain.txt"},
        {"\xc3\xa9t\xc3\xa9.doc", "\xc3\xa9t\xc3\xa9.doc"},
        {"a-FP1-FP2~", "~~a-~46P1-~46P2~7E"},
        {"-FP", "~~-~46P"},
        {"--FPP", "~~--~46PP"},
        {"~~7E", "~~~7E~7E7E"},
        {"deleted.txt", "deleted.txt"},
        {"a-Fp.cdpx", "a-Fp.cdpx"},
        {long_242, long_242},
        {long_255, long_255},
        {tilde_220, "~~~7E" + std::string(220, 't')},
        {tilde_221, "~~~7E" + std::string(221, 't')},
    };
}

}  // namespace backupengine::testing
