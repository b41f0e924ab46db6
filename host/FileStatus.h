#pragma once

#include "host/CExTime.h"
#include "host/CString.h"
#include "host/HostExport.h"

namespace DAX {

// A file status record: a time stamp and a text, kept by a file as a parameter block.
class TAVHOST_API FileStatus {
public:
    void SetTimeStamp(const CExTime& time) { m_time = time; }
    const CExTime& GetTimeStamp() const { return m_time; }
    void SetText(const CString& text) { m_text = text; }
    const CString& GetText() const { return m_text; }

    // The record as stored: the UTC time stamp in ISO 8601 form, a space, the text.
    CString GetBuffer() const;
    // Reads a record made by GetBuffer; false when the text is not of that form.
    bool SetBuffer(const CString& buffer);

private:
    CExTime m_time;
    CString m_text;
};

} // namespace DAX
