// Table lookups and maintenance of CConfigParam, the only logic of the configuration model.
#include "engine/config/ConfigParam.h"

#include <algorithm>
#include <cstring>

namespace {

// Ids compare as whole strings, so "0" never finds "00".
template <class Entry>
Entry* findById(std::vector<Entry>& table, const char* id)
{
    // A nullptr id finds nothing instead of reaching strcmp. Entries whose own id is nullptr are
    // skipped.
    if (id == nullptr) {
        return nullptr;
    }
    // This is a linear scan and the first match wins. If setId later gives two entries the same
    // id, only the first is ever found.
    for (Entry& entry : table) {
        const char* entryId = entry.getId();
        if (entryId != nullptr && std::strcmp(entryId, id) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

template <class Entry>
Entry* addById(std::vector<Entry>& table, const char* id)
{
    if (id == nullptr) {
        return nullptr;
    }
    // Adding an id that already exists returns that entry unchanged; its fields are not reset.
    if (Entry* existing = findById(table, id)) {
        return existing;
    }
    // emplace_back may reallocate the vector, which invalidates every earlier pointer into this
    // table.
    Entry& entry = table.emplace_back();
    entry.setId(id);
    return &entry;
}

template <class Entry>
void removeById(std::vector<Entry>& table, const char* id)
{
    if (id == nullptr) {
        return;
    }
    // Every matching entry is removed and the rest keep their order. Pointers to entries after a
    // removed one no longer point at the same entry.
    std::erase_if(table, [id](const Entry& entry) {
        return entry.getId() != nullptr && std::strcmp(entry.getId(), id) == 0;
    });
}

} // namespace

CFlashParam* CConfigParam::getFlashParam(const char* id) { return findById(flashParams_, id); }
CEepromParam* CConfigParam::getEepromParam(const char* id) { return findById(eepromParams_, id); }
CFlashParam* CConfigParam::addFlashParam(const char* id) { return addById(flashParams_, id); }
CEepromParam* CConfigParam::addEepromParam(const char* id) { return addById(eepromParams_, id); }
void CConfigParam::removeFlashParam(const char* id) { removeById(flashParams_, id); }
void CConfigParam::removeEepromParam(const char* id) { removeById(eepromParams_, id); }

CFlashSectionParam* CConfigParam::getFlashSectionParam()
{
    // This returns the first entry added, which is not necessarily section number 0.
    return flashSectionParams_.empty() ? nullptr : &flashSectionParams_.front();
}

CFlashSectionParam* CConfigParam::getFlashSectionParam(std::uint16_t sectionNumber)
{
    // This is a linear scan; the first entry with this number is returned.
    auto found = std::find_if(flashSectionParams_.begin(), flashSectionParams_.end(),
                              [sectionNumber](const CFlashSectionParam& section) {
                                  return section.getSectionNumber() == sectionNumber;
                              });
    return found == flashSectionParams_.end() ? nullptr : &*found;
}

CFlashSectionParam* CConfigParam::addFlashSectionParam(std::uint16_t sectionNumber)
{
    if (CFlashSectionParam* existing = getFlashSectionParam(sectionNumber)) {
        return existing;
    }
    CFlashSectionParam& section = flashSectionParams_.emplace_back();
    section.setSectionNumber(sectionNumber);
    // The count rises only on a real append. Because setSectionCount can also overwrite it, it
    // need not equal the table size.
    ++sectionCount_;
    return &section;
}
