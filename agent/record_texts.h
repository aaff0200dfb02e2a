#pragma once
// The automation records the agent fills from engine records. Every text becomes a new
// BSTR (an empty text an empty BSTR, never null); numbers are copied unchanged. All or
// nothing: when a text cannot be allocated, the texts allocated so far are freed, the
// record keeps nulls and the result is E_OUTOFMEMORY.
#include "agent/automation/records.h"
#include "agent/engine/records.h"

HRESULT fill_record(const bf::parameters_status& from, StatusInformation& to);
HRESULT fill_record(const bf::parameters_thread_status& from, ThreadInformation& to);
HRESULT fill_record(const bf::parameters_replication_status& from, ReplicationInformation& to);

// Frees the texts of a record filled above and leaves them null.
void free_texts(ThreadInformation& record);
