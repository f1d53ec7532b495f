// Where a run reads the message catalogue (kvmsgs.xml) and its schema (kvmsgs.xsd) from.
//
// The working folder comes first, as it always has: a folder set up with a catalogue of its
// own keeps using it. Only when the working folder holds no kvmsgs.xml does the engine turn
// to the copy installed with it (share/qlxkv, found from the engine library's own folder,
// so an unpacked tree works wherever it lies). With neither, the working folder's names
// are kept, and the load fails there as before (result 66).
#pragma once

#include <string>

struct CatalogueLocation {
    std::string xmlFile;
    std::string xsdFile;
};

CatalogueLocation locateCatalogue();

// The installed catalogue folder as seen from the engine library; empty when the loader
// cannot name the library's file.
std::string installedCatalogueDir();
