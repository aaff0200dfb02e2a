/*
 * GUIDs by which COM finds the Communicator type library, its three creatable classes, its
 * interfaces and its three record types, together with the library's version and locale. The
 * record GUIDs are passed when status records are packed into VARIANTs. The library and
 * application GUIDs become the module's registry replacements.
 */
#pragma once
// Identities of the Communicator type library, its classes, interfaces and records.
#include "platform/com/types.h"

inline constexpr GUID LIBID_Communicator = com::guid("{5C6ADADA-1583-4DCB-8F14-4CF9F5BC048C}");
// The module's application identity shares the library's GUID.
inline constexpr GUID APPID_Communicator = LIBID_Communicator;
// The library is registered and found by its GUID together with version 1.0 and locale 0x409, US
// English.
inline constexpr WORD Communicator_major_version = 1;
inline constexpr WORD Communicator_minor_version = 0;
inline constexpr LCID Communicator_lcid = 0x409;

// These three classes make up the module's object map.
inline constexpr CLSID CLSID_CAgent = com::guid("{328FB7E6-341D-456B-811A-C4D8B4C575B4}");
inline constexpr CLSID CLSID_COSInfo = com::guid("{1B2D3CAB-65A7-43CD-93A8-4317AD915185}");
inline constexpr CLSID CLSID_CConfig = com::guid("{37D68638-D3A6-440B-8FDA-DAA4A4A87A8D}");

inline constexpr IID IID_IAgent = com::guid("{4370F1AC-3B33-4C7B-9395-CF65556AF768}");
inline constexpr IID IID_IConfiguration = com::guid("{01BDC1CF-2CD0-4A09-9B04-04272BBAD3BD}");
inline constexpr IID IID_iStatus = com::guid("{81A17D69-59BC-426B-9F7C-CDE67DAA79F4}");
inline constexpr IID IID_IStatusVariant = com::guid("{BDDB37C3-6B36-42A7-9D32-575BB8426DA3}");
inline constexpr IID IID_ICredentialSupport = com::guid("{1B1301EB-E498-4782-94F4-BE67206F3FF8}");
inline constexpr IID IID_IOSInfo = com::guid("{B8E8BA20-6614-40BE-A0C3-DBE1D6913D1A}");
inline constexpr IID IID_IConfig = com::guid("{099804C8-19C6-409F-A857-1FFC8EB4DB56}");
inline constexpr IID DIID__IAgentEvents = com::guid("{8201A68A-4B1F-41A6-822E-0EDA2E8707C5}");

// These GUIDs select a record's type description when a record is packed into a VARIANT.
inline constexpr GUID GUID_StatusInformation = com::guid("{22256A6B-CC04-4901-BD8D-E9D719593234}");
inline constexpr GUID GUID_ThreadInformation = com::guid("{FD27CE79-9C08-4AFA-AEB0-BB5B3E2F6DEA}");
inline constexpr GUID GUID_ReplicationInformation =
    com::guid("{774D2421-08F6-489D-AC94-812ACF7802AF}");
