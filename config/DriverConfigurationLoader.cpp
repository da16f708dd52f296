/*
 * Turns the bytes of a configuration document into the device and parameter type maps of a
 * DriverConfiguration. Load rejects empty input and markup that CheckMarkup objects to, then
 * starts Xerces and hands over to Read, which parses into a DOM tree and walks it from ReadRoot
 * down to single entries. The walking functions report a wrong shape by throwing StructureError
 * with the node concerned; Read turns that, and Xerces' own exceptions, into DocumentError values.
 * The maps are filled outside the configuration and assigned only when no error was found, so a
 * half-read document does not reach it.
 */
#include "config/DriverConfigurationLoader.h"

#include "config/MarkupBounds.h"
#include "config/ParseErrorCollector.h"
#include "config/PositionedDomParser.h"
#include "config/XercesPlatform.h"
#include "config/XmlText.h"
#include "resources/Resources.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/validators/common/Grammar.hpp>

#include <charconv>
#include <optional>
#include <set>
#include <string>
#include <stdexcept>
#include <utility>
#include <vector>

namespace solvane::config {

namespace {

using xercesc::DOMElement;
using xercesc::DOMNode;

constexpr int kDocumentId = 202;
constexpr int kSchemaId = 203;
const char kDocumentName[] = "DriverConfiguration.xml";
const char kSchemaName[] = "DriverConfiguration.xsd";

// Far above anything the document needs; stops entity bombs.
constexpr XMLSize_t kEntityExpansionLimit = 1000;

// A document that parsed but does not have the shape the model needs, found
// at an element (or at no place: nullptr).
class StructureError : public std::runtime_error {
public:
    // Passing nullptr for the node marks a problem that belongs to no place in the document, such
    // as a schema that does not load.
    StructureError(const DOMNode* at, const std::string& message) : std::runtime_error(message), at_(at) {}
    const DOMNode* At() const { return at_; }

private:
    // Borrowed from the parser's tree, so it must not be used once the parser is gone.
    const DOMNode* at_;
};

std::string NameOf(const DOMNode& node)
{
    // This is the qualified name as written, prefix included, so an element with a namespace
    // prefix does not match the plain names compared against below.
    return ToUtf8(node.getNodeName());
}

bool IsBlank(const std::string& text)
{
    // These four characters are XML's own white space; a non-breaking space therefore counts as
    // text. An empty string is blank.
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The child elements, in document order. Text between them may only be
// layout; comments and processing instructions are skipped.
std::vector<const DOMElement*> ChildElements(const DOMElement& parent, const std::string& where)
{
    std::vector<const DOMElement*> children;
    for (const DOMNode* node = parent.getFirstChild(); node != nullptr; node = node->getNextSibling()) {
        switch (node->getNodeType()) {
        case DOMNode::ELEMENT_NODE:
            children.push_back(static_cast<const DOMElement*>(node));
            break;
        case DOMNode::TEXT_NODE:
        case DOMNode::CDATA_SECTION_NODE:
            // Indentation and line breaks between elements arrive as text nodes of their own, so
            // blank ones have to pass.
            if (!IsBlank(ToUtf8(node->getNodeValue())))
                throw StructureError(&parent, where + ": text where only elements belong");
            break;
        default:
            break;
        }
    }
    return children;
}

// The text of an element that may hold text only.
std::string SimpleText(const DOMElement& element, const std::string& where)
{
    // The content can be split over several nodes, for example a text node "1" followed by a CDATA
    // section "00", which together give "100". The pieces are joined without trimming, and an
    // element without content gives an empty string.
    std::string text;
    for (const DOMNode* node = element.getFirstChild(); node != nullptr; node = node->getNextSibling()) {
        switch (node->getNodeType()) {
        case DOMNode::TEXT_NODE:
        case DOMNode::CDATA_SECTION_NODE:
            text += ToUtf8(node->getNodeValue());
            break;
        case DOMNode::ELEMENT_NODE:
            throw StructureError(node,
                                 where + ": element " + NameOf(element) + " holds elements where only text belongs");
        default:
            break;
        }
    }
    return text;
}

std::optional<std::string> AttributeOf(const DOMElement& element, const char* name)
{
    // Attribute names here are ASCII.
    const std::basic_string<XMLCh> key(name, name + std::char_traits<char>::length(name));
    // Looking up the node rather than the value keeps an absent attribute apart from an empty one;
    // getAttribute would return an empty string for both.
    const xercesc::DOMAttr* attribute = element.getAttributeNode(key.c_str());
    if (attribute == nullptr)
        return std::nullopt;
    return ToUtf8(attribute->getValue());
}

std::string RequiredAttribute(const DOMElement& element, const char* name, const std::string& where)
{
    // Only absence is an error here. An empty value is passed on, and callers that need more, such
    // as ReadDeviceId, check it themselves.
    std::optional<std::string> value = AttributeOf(element, name);
    if (!value)
        throw StructureError(&element, where + ": " + NameOf(element) + " without the attribute " + name);
    return *std::move(value);
}

Entry ReadEntry(const DOMElement& element, const std::string& where)
{
    Entry entry;
    entry.Text = SimpleText(element, where);
    const xercesc::DOMNamedNodeMap* attributes = element.getAttributes();
    // Attributes are kept under whatever names the document uses. A well-formed element cannot
    // repeat an attribute, so no assignment overwrites an earlier one.
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
        const DOMNode* attribute = attributes->item(i);
        entry.Attributes[NameOf(*attribute)] = ToUtf8(attribute->getNodeValue());
    }
    return entry;
}

// A device parameter or a parameter type: Type, an optional value list and
// any other simple elements as fields.
std::pair<std::string, Parameter> ReadParameter(const DOMElement& element, const std::string& owner)
{
    std::string name = RequiredAttribute(element, "Name", owner);
    // This prefix goes into the messages below, for example: device 3, Parameter "Length". It
    // copies the name, which is moved out only at the return.
    const std::string where = owner + ", " + NameOf(element) + " \"" + name + "\"";
    Parameter parameter;
    bool hasType = false;
    bool hasValueList = false;
    // ValueList and Type are recognised first, and what remains becomes a field under its element
    // name. Each may occur once: the flags catch a repeated ValueList or Type even when the first
    // was empty, and the result of emplace catches a repeated field.
    for (const DOMElement* child : ChildElements(element, where)) {
        const std::string childName = NameOf(*child);
        if (childName == "ValueList") {
            if (hasValueList)
                throw StructureError(child, where + ": more than one ValueList");
            hasValueList = true;
            for (const DOMElement* entry : ChildElements(*child, where)) {
                if (NameOf(*entry) != "Entry")
                    throw StructureError(entry, where + ": " + NameOf(*entry) + " inside ValueList");
                parameter.ValueList.push_back(ReadEntry(*entry, where));
            }
        } else if (childName == "Type") {
            if (hasType)
                throw StructureError(child, where + ": more than one Type");
            hasType = true;
            // The type is stored as written and not looked up among the ParamType entries. The two
            // sections may come in either order, so those entries may not have been read yet.
            parameter.Type = SimpleText(*child, where);
        } else if (!parameter.Fields.emplace(childName, SimpleText(*child, where)).second) {
            throw StructureError(child, where + ": more than one " + childName);
        }
    }
    if (!hasType)
        throw StructureError(&element, where + ": no Type");
    return {std::move(name), std::move(parameter)};
}

std::int32_t ReadDeviceId(const DOMElement& element)
{
    const std::string text = RequiredAttribute(element, "id", "SeparationDeviceConfig");
    // Reading into an unsigned makes from_chars refuse a minus sign, and it skips no leading
    // blanks. The comparison with the end of the text refuses trailing characters, so "12a" fails
    // although 12 was read, and 65536 fails on the range. Leading zeros pass: "007" gives 7 and
    // collides with a device whose id is "7".
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 0xFFFF)
        throw StructureError(&element, "SeparationDevice id \"" + text + "\" is not a number from 0 to 65535");
    return static_cast<std::int32_t>(value);
}

std::vector<CalibrationPoint> ReadCalibrationData(const DOMElement& element, const std::string& where)
{
    std::vector<CalibrationPoint> points;
    for (const DOMElement* child : ChildElements(element, where)) {
        if (NameOf(*child) != "Point")
            throw StructureError(child, where + ": " + NameOf(*child) + " inside CalibrationData");
        // A point without VolPer is stored with an empty string, which is how CalibrationPoint
        // marks it.
        points.push_back({AttributeOf(*child, "VolPer").value_or(""), SimpleText(*child, where)});
    }
    return points;
}

SeparationDevice ReadDevice(const DOMElement& element)
{
    SeparationDevice device;
    device.id = ReadDeviceId(element);
    const std::string where = "device " + std::to_string(device.id);
    device.Name = RequiredAttribute(element, "Name", where);
    bool hasCalibration = false;
    // The shipped document has CalibrationData after the parameters, the
    // schema before them: either order is accepted here.
    for (const DOMElement* child : ChildElements(element, where)) {
        const std::string childName = NameOf(*child);
        if (childName == "Parameter") {
            auto [name, parameter] = ReadParameter(*child, where);
            // emplace copies the name and moves only the parameter, so the name can still be used
            // in the message.
            if (!device.Parameters.emplace(name, std::move(parameter)).second)
                throw StructureError(child, where + ": more than one parameter \"" + name + "\"");
        } else if (childName == "CalibrationData" && !hasCalibration) {
            hasCalibration = true;
            device.CalibrationData = ReadCalibrationData(*child, where);
        } else {
            // A second CalibrationData also ends up here, because the branch above takes only the
            // first.
            throw StructureError(child, where + ": unexpected " + childName);
        }
    }
    return device;
}

void ReadDevices(const DOMElement& element, DriverConfiguration::DeviceMap& devices)
{
    for (const DOMElement* child : ChildElements(element, "SeparationDeviceConfig")) {
        if (NameOf(*child) != "SeparationDevice")
            throw StructureError(child, "SeparationDeviceConfig: unexpected " + NameOf(*child));
        SeparationDevice device = ReadDevice(*child);
        const std::int32_t id = device.id;
        if (!devices.emplace(id, std::move(device)).second)
            throw StructureError(child, "more than one device with id " + std::to_string(id));
    }
}

void ReadParameterTypes(const DOMElement& element, DriverConfiguration::ParameterMap& types)
{
    for (const DOMElement* child : ChildElements(element, "ParameterTypes")) {
        if (NameOf(*child) != "ParamType")
            throw StructureError(child, "ParameterTypes: unexpected " + NameOf(*child));
        auto [name, type] = ReadParameter(*child, "ParameterTypes");
        if (!types.emplace(name, std::move(type)).second)
            throw StructureError(child, "more than one parameter type \"" + name + "\"");
    }
}

void ReadRoot(const DOMElement& root, DriverConfiguration::DeviceMap& devices, DriverConfiguration::ParameterMap& types)
{
    if (NameOf(root) != "DriverConfiguration")
        throw StructureError(&root, "the root element is " + NameOf(root) + ", not DriverConfiguration");
    // Holds the section names met so far. It serves both to refuse repeated sections and, after
    // the loop, to find out whether a required one is absent, whatever their order.
    std::set<std::string> seen;
    for (const DOMElement* child : ChildElements(root, "DriverConfiguration")) {
        const std::string name = NameOf(*child);
        if (!seen.insert(name).second)
            throw StructureError(child, "more than one " + name);
        if (name == "SeparationDeviceConfig")
            ReadDevices(*child, devices);
        else if (name == "ParameterTypes")
            ReadParameterTypes(*child, types);
        else if (name != "PortConfiguration" && name != "SystemConfiguration")
            throw StructureError(child, "DriverConfiguration: unexpected " + name);
    }
    // PortConfiguration and SystemConfiguration are accepted above without being read, and may be
    // left out. A required section only has to be present; it may be empty.
    for (const char* required : {"SeparationDeviceConfig", "ParameterTypes"}) {
        if (!seen.contains(required))
            throw StructureError(&root, std::string("the document has no ") + required);
    }
}

xercesc::MemBufInputSource SourceOf(std::span<const std::uint8_t> bytes, const char* name)
{
    // The source does not take over the bytes, so they must outlive the parse. It cannot be copied
    // either; returning it directly constructs it in the caller's place.
    return xercesc::MemBufInputSource(bytes.data(), bytes.size(), name);
}

// Sets the parser up and parses; what the parser finds wrong is left in
// errors.
void Parse(PositionedDomParser& parser, ParseErrorCollector& errors, std::span<const std::uint8_t> document,
           DriverConfigurationLoader::Validation validation)
{
    // Has to come before loadGrammar, so that problems in the schema reach the same collector and
    // can be told apart below.
    parser.setErrorHandler(&errors);
    // A DOCTYPE the check on the bytes did not see (in an encoding it does
    // not read that way) is a fatal error of the parser's own.
    parser.DisallowDocumentType();
    parser.setLoadExternalDTD(false);
    parser.setDisableDefaultEntityResolution(true);
    // With entity reference nodes in the tree, ChildElements and SimpleText would pass over them
    // in their default branch and lose the text they stand for.
    parser.setCreateEntityReferenceNodes(false);
    parser.setCreateCommentNodes(false);
    if (validation == DriverConfigurationLoader::Validation::Strict) {
        const auto schema = res::Find(res::ResourceType::Xml, kSchemaId);
        if (schema.empty())
            throw StructureError(nullptr, "the program carries no schema to validate against");
        parser.setDoNamespaces(true);
        parser.setDoSchema(true);
        parser.setValidationScheme(xercesc::XercesDOMParser::Val_Always);
        parser.setValidationSchemaFullChecking(true);
        // The last argument puts the grammar in the parser's cache, from where the next call lets
        // the parse use it. The document then needs no schema location of its own.
        parser.loadGrammar(SourceOf(schema, kSchemaName), xercesc::Grammar::SchemaGrammarType, true);
        parser.useCachedGrammarInParse(true);
        // Checked before the document is parsed, so that an error in the schema is not reported as
        // one at that line of the document.
        if (!errors.Errors().empty()) {
            const DocumentError& first = errors.Errors().front();
            throw StructureError(nullptr, std::string("the program's schema ") + kSchemaName + " does not load: line "
                                              + std::to_string(first.line) + ": " + first.message);
        }
    } else {
        parser.setValidationScheme(xercesc::XercesDOMParser::Val_Never);
    }
    parser.parse(SourceOf(document, kDocumentName));
}

// Parses the document and maps it onto the model; returns what is wrong with
// it. Runs while the platform is up, so that Xerces' own exceptions can still
// be turned into text.
std::vector<DocumentError> Read(std::span<const std::uint8_t> document,
                                DriverConfigurationLoader::Validation validation,
                                DriverConfiguration::DeviceMap& devices, DriverConfiguration::ParameterMap& types)
{
    try {
        // The parser keeps plain pointers to the security manager and the error collector. Both
        // are declared before it and so are destroyed after it.
        xercesc::SecurityManager security;
        security.setEntityExpansionLimit(kEntityExpansionLimit);
        ParseErrorCollector errors;
        PositionedDomParser parser;
        parser.setSecurityManager(&security);
        try {
            Parse(parser, errors, document, validation);
            // The parser may leave a partial tree behind after an error, so the tree is read only
            // when the collector is empty.
            if (!errors.Errors().empty())
                return errors.Errors();
            const xercesc::DOMDocument* dom = parser.getDocument();
            if (dom == nullptr || dom->getDocumentElement() == nullptr)
                return {{0, 0, "the document has no root element"}};
            ReadRoot(*dom->getDocumentElement(), devices, types);
        } catch (const StructureError& e) {
            // While the parser still holds the tree the node belongs to.
            return {parser.ErrorAt(e.At(), e.what())};
        }
    } catch (const xercesc::XMLException& e) {
        // Xerces' exceptions do not derive from std::exception, so the handler in Load would not
        // catch them; they have to be converted here.
        return {{0, 0, ToUtf8(e.getMessage())}};
    } catch (const xercesc::DOMException& e) {
        return {{0, 0, ToUtf8(e.getMessage())}};
    } catch (const xercesc::OutOfMemoryException&) {
        return {{0, 0, "the document is too large"}};
    }
    return {};
}

}  // namespace

DriverConfigurationLoader::DriverConfigurationLoader(Validation validation)
    : validation_(validation)
{
}

std::span<const std::uint8_t> DriverConfigurationLoader::EmbeddedDocument()
{
    return res::Find(res::ResourceType::Xml, kDocumentId);
}

bool DriverConfigurationLoader::LoadEmbedded(DriverConfiguration& configuration, std::string& error) const
{
    return Load(EmbeddedDocument(), configuration, error);
}

bool DriverConfigurationLoader::Load(std::span<const std::uint8_t> document, DriverConfiguration& configuration,
                                     std::string& error) const
{
    const std::vector<DocumentError> errors = Load(document, configuration);
    if (errors.empty())
        return true;
    const DocumentError& first = errors.front();
    error = "Configuration document not loaded: ";
    if (first.line != 0) {
        error += std::string(kDocumentName) + ", line " + std::to_string(first.line) + ", column "
            + std::to_string(first.column) + ": ";
    }
    error += first.message;
    return false;
}

std::vector<DocumentError> DriverConfigurationLoader::Load(std::span<const std::uint8_t> document,
                                                           DriverConfiguration& configuration) const
{
    DriverConfiguration::DeviceMap devices;
    DriverConfiguration::ParameterMap types;
    std::vector<DocumentError> errors;
    if (document.empty()) {
        errors = {{0, 0, "the document is empty"}};
    } else if (std::optional<DocumentError> beyond = CheckMarkup(document)) {
        errors = {*std::move(beyond)};
    } else {
        try {
            // Lives only for this block. What Read returns is held in standard strings and maps,
            // so it stays valid after the platform has shut down.
            const XercesPlatform platform;
            errors = Read(document, validation_, devices, types);
        } catch (const std::exception& e) {
            errors = {{0, 0, e.what()}};
        }
    }
    if (!errors.empty()) {
        // Devices from an earlier successful load are dropped too, so a failed load cannot be
        // mistaken for the old configuration still being in force. The current device id stays.
        configuration.Assign({}, {});
        return errors;
    }
    configuration.Assign(std::move(devices), std::move(types));
    return {};
}

}  // namespace solvane::config
