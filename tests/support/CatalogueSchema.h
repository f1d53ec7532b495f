// The schema that tests put beside the small message catalogues they write: the shape of
// kvmsgs.xml (languages of numbered messages) without the shipped schema's limits, so a
// test catalogue holds just the messages the test looks for.
#pragma once

namespace testsupport {

inline constexpr const char* kCatalogueSchema = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="kvmessages">
    <xs:complexType><xs:sequence>
      <xs:element name="language" maxOccurs="unbounded">
        <xs:complexType>
          <xs:sequence>
            <xs:element name="message" minOccurs="0" maxOccurs="unbounded">
              <xs:complexType><xs:sequence>
                <xs:element name="messageid" type="xs:nonNegativeInteger"/>
                <xs:element name="messagetext" type="xs:string"/>
              </xs:sequence></xs:complexType>
            </xs:element>
          </xs:sequence>
          <xs:attribute name="langcode" type="xs:string" use="required"/>
        </xs:complexType>
      </xs:element>
    </xs:sequence></xs:complexType>
  </xs:element>
</xs:schema>
)";

} // namespace testsupport
