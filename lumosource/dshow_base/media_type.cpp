/*
 * Treats an AM_MEDIA_TYPE as a deep value: the format block is its own CoTaskMem allocation and
 * pUnk carries its own reference. Copying in the class goes through Set, which frees the old
 * contents and then calls CopyMediaType. The free functions give plain structures the same
 * ownership, with CreateMediaType paired with DeleteMediaType.
 */
#include "media_type.h"

#include <string.h>

CMediaType::CMediaType() { memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE)); }

// The delegated zeroing must come first, because Set frees the current contents and would
// otherwise act on uninitialised pointers.
CMediaType::CMediaType(const AM_MEDIA_TYPE& type) : CMediaType() { Set(type); }

CMediaType::CMediaType(const CMediaType& type) : CMediaType() { Set(type); }

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& type) {
    Set(type);
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& type) {
    Set(type);
    return *this;
}

// Sample size, the compression flag and pUnk take no part, so types that differ only there compare
// equal.
bool CMediaType::operator==(const CMediaType& other) const {
    return majortype == other.majortype && subtype == other.subtype && formattype == other.formattype &&
           cbFormat == other.cbFormat && (cbFormat == 0 || memcmp(pbFormat, other.pbFormat, cbFormat) == 0);
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& type) {
    // Without this test, self-assignment would free the format block before copying it.
    if (&type == this) return S_OK;
    FreeMediaType(*this);
    return CopyMediaType(this, &type);
}

BYTE* CMediaType::AllocFormatBuffer(ULONG size) {
    // The old bytes are lost even when the allocation fails, which leaves a null block of length
    // 0.
    if (pbFormat) CoTaskMemFree(pbFormat);
    pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(size));
    cbFormat = pbFormat ? size : 0;
    if (pbFormat) memset(pbFormat, 0, size);
    return pbFormat;
}

void CMediaType::SetSampleSize(ULONG size) {
    bFixedSizeSamples = size != 0;
    lSampleSize = size;
}

bool CMediaType::IsPartiallySpecified() const {
    return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL;
}

bool CMediaType::MatchesPartial(const CMediaType* partial) const {
    // GUID_NULL in partial acts as a wildcard; for the format type it also skips the comparison of
    // the format bytes.
    if (partial->majortype != GUID_NULL && majortype != partial->majortype) return false;
    if (partial->subtype != GUID_NULL && subtype != partial->subtype) return false;
    if (partial->formattype != GUID_NULL) {
        if (formattype != partial->formattype || cbFormat != partial->cbFormat) return false;
        if (cbFormat && memcmp(pbFormat, partial->pbFormat, cbFormat) != 0) return false;
    }
    return true;
}

void CMediaType::Clear() {
    FreeMediaType(*this);
    memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
}

// Clearing what was freed lets a second call do nothing. The GUIDs and the other fields keep their
// values.
void FreeMediaType(AM_MEDIA_TYPE& type) {
    if (type.cbFormat || type.pbFormat) {
        CoTaskMemFree(type.pbFormat);
        type.cbFormat = 0;
        type.pbFormat = nullptr;
    }
    if (type.pUnk) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return;
    FreeMediaType(*type);
    CoTaskMemFree(type);
}

// Target is overwritten without being freed, so it must own nothing on entry.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
    *target = *source;
    if (source->cbFormat && source->pbFormat) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (!target->pbFormat) {
            target->cbFormat = 0;
            // No reference has been added yet, so keeping the copied pointer would make a later
            // free release the source's reference.
            target->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        // A length without a pointer, or a pointer without a length, becomes an empty block.
        target->cbFormat = 0;
        target->pbFormat = nullptr;
    }
    if (target->pUnk) target->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!type) return nullptr;
    if (FAILED(CopyMediaType(type, source))) {
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}
