/*
 * Declares the C++ layouts of the Communicator library's three records, with text fields first and
 * integer fields after. release_texts in record_variant.cpp reaches the texts through the type
 * library's field offsets, so the static asserts pin those offsets and sizes at compile time.
 */
#pragma once
// The records of the Communicator type library. Layouts follow the natural alignment
// of their fields; the type library's record descriptions give the same offsets.
#include <cstddef>

#include "platform/com/bstr.h"
#include "platform/com/types.h"

struct StatusInformation {
    BSTR LocalStatus;
    BSTR RemoteStatus;
    BSTR VaultStatus;
    BSTR BackupStatus;
    BSTR BackupLast;
    BSTR BackupSchedule;
    BSTR LocalPool;
    BSTR ServerPool;
    BSTR ServerPoolActive;
    BSTR ServerPoolVersions;
    LONGLONG BackupBytesInUse;
    LONGLONG BackupBytesPending;
    LONG BackupPercent;
    LONG LocalProtected;
    LONG LocalPending;
    LONG RemoteProtected;
    LONG RemotePending;
    LONG VaultProtected;
    LONG VaultPending;
};

struct ThreadInformation {
    BSTR Name;
    BSTR Status;
    BSTR Source;
    BSTR Size;
    BSTR Action;
    INT Priority;
    LONG ProtectedFiles;
    LONG PendingFiles;
    LONG Percent;
};

struct ReplicationInformation {
    BSTR When;
    BSTR LastStatus;
    BSTR Action;
    BSTR Source;
    BSTR Destination;
    BSTR Retain;
    LONGLONG Size;
    LONGLONG Time;
    ULONGLONG Id;
    INT Priority;
};

// Nine 8-byte BSTRs put ServerPoolVersions at 9×8 = 72 and the first LONGLONG at 80. Seven 4-byte
// LONGs run from 96 to 124, which pads to 128 for 8-byte alignment.
static_assert(offsetof(StatusInformation, ServerPoolVersions) == 72);
static_assert(offsetof(StatusInformation, BackupBytesInUse) == 80);
static_assert(offsetof(StatusInformation, BackupBytesPending) == 88);
static_assert(offsetof(StatusInformation, BackupPercent) == 96);
static_assert(offsetof(StatusInformation, VaultPending) == 120);
static_assert(sizeof(StatusInformation) == 128);

// Five BSTRs end at 40, where the INT Priority starts. Percent sits at 52 and ends at 56, already
// a multiple of 8, so no padding follows.
static_assert(offsetof(ThreadInformation, Action) == 32);
static_assert(offsetof(ThreadInformation, Priority) == 40);
static_assert(offsetof(ThreadInformation, Percent) == 52);
static_assert(sizeof(ThreadInformation) == 56);

// Five BSTRs put Retain at 40. Three 8-byte integers follow from 48, and Priority at 72 ends at
// 76, which pads to 80.
static_assert(offsetof(ReplicationInformation, Retain) == 40);
static_assert(offsetof(ReplicationInformation, Size) == 48);
static_assert(offsetof(ReplicationInformation, Id) == 64);
static_assert(offsetof(ReplicationInformation, Priority) == 72);
static_assert(sizeof(ReplicationInformation) == 80);
