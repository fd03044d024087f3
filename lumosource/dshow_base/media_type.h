// AM_MEDIA_TYPE with ownership of its format block, and the CoTaskMem helpers for handing media
// types to callers.
#pragma once

#include <dshow.h>
#include <windows.h>

class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    CMediaType(const AM_MEDIA_TYPE& type);
    CMediaType(const CMediaType& type);
    ~CMediaType();
    CMediaType& operator=(const AM_MEDIA_TYPE& type);
    CMediaType& operator=(const CMediaType& type);
    // Same major type, subtype and format type, same format length and identical format bytes.
    bool operator==(const CMediaType& other) const;
    bool operator!=(const CMediaType& other) const { return !(*this == other); }
    // Deep copy; E_OUTOFMEMORY when the format block cannot be allocated.
    HRESULT Set(const AM_MEDIA_TYPE& type);
    // Replaces the format block with size zero-filled bytes; null when out of memory.
    BYTE* AllocFormatBuffer(ULONG size);
    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    const GUID* Type() const { return &majortype; }
    const GUID* Subtype() const { return &subtype; }
    const GUID* FormatType() const { return &formattype; }
    void SetType(const GUID* type) { majortype = *type; }
    void SetSubtype(const GUID* type) { subtype = *type; }
    void SetFormatType(const GUID* type) { formattype = *type; }
    void SetSampleSize(ULONG size);
    void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }
    bool IsValid() const { return majortype != GUID_NULL; }
    // Whether every field this type fixes (major type, subtype, format type and block) matches.
    bool MatchesPartial(const CMediaType* partial) const;
    bool IsPartiallySpecified() const;
    void Clear();
};

// Frees the format block and the unknown of a media type the caller owns.
void FreeMediaType(AM_MEDIA_TYPE& type);
// Frees a media type allocated by CreateMediaType, and the type itself.
void DeleteMediaType(AM_MEDIA_TYPE* type);
// Deep copy into target (CoTaskMem format block).
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// A CoTaskMem copy of source, for handing to a caller; null when out of memory.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);
