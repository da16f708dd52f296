#!/usr/bin/env python3
"""Writes the separation-device configuration document and its schema.

    python3 tools/gen_driver_configuration.py [output-dir]

Both files go to resources/ by default and are committed; the build embeds
them unchanged as XML resources 202 (document) and 203 (schema). They are
UTF-8 with a byte-order mark and CR LF line ends, as the instrument software
has always shipped them.

The document keeps one quirk of the shipped files on purpose: in every device
the CalibrationData element follows the Parameter elements, while the schema
expects it first, so only a lenient reader accepts the document.
"""

import math
import os
import sys
from xml.sax.saxutils import escape, quoteattr

BOM = "\ufeff"
NEWLINE = "\r\n"
INDENT = "  "

# Lowest and highest calibration value over all sets, as the shipped data has them.
CALIBRATION_MIN = "3.43655"
CALIBRATION_MAX = "44.1035"


# ---------------------------------------------------------------------------
# A small writer producing one element per line.

class Writer:
    def __init__(self):
        self.lines = []
        self.depth = 0

    def open(self, name, attrs=None):
        self.lines.append(INDENT * self.depth + "<" + name + _attrs(attrs) + ">")
        self.depth += 1

    def close(self, name):
        self.depth -= 1
        self.lines.append(INDENT * self.depth + "</" + name + ">")

    def leaf(self, name, text, attrs=None):
        self.lines.append(INDENT * self.depth + "<" + name + _attrs(attrs) + ">" + escape(text) + "</" + name + ">")

    def raw(self, line):
        self.lines.append(INDENT * self.depth + line)

    def text(self):
        return BOM + NEWLINE.join(self.lines) + NEWLINE


def _attrs(attrs):
    if not attrs:
        return ""
    return "".join(" " + k + "=" + quoteattr(v) for k, v in attrs)


# ---------------------------------------------------------------------------
# Calibration data: four sets of 101 points, volume percentage 0 to 100. Each
# rises overall with small ripples, so it does not rise steadily.

def _calibration_set(start, end, ripple, phase, exact=None):
    values = []
    for v in range(101):
        u = v / 100.0
        trend = start + (end - start) * (1.0 - math.exp(-2.2 * u)) / (1.0 - math.exp(-2.2))
        wave = ripple * math.sin(0.9 * v + phase) * (0.4 + u)
        values.append(float("%.6g" % (trend + wave)))
    texts = ["%.6g" % x for x in values]
    for index, text in (exact or {}).items():
        texts[index] = text
    return texts


CALIBRATION_SETS = {
    "fibre": _calibration_set(3.6, 24.8, 0.35, 0.3, exact={0: CALIBRATION_MIN}),
    "narrow": _calibration_set(4.12, 31.6, 0.42, 1.1),
    "long": _calibration_set(3.91, 38.2, 0.5, 2.0),
    "wide": _calibration_set(5.27, 42.9, 0.55, 2.7, exact={97: CALIBRATION_MAX}),
}


def _check_calibration():
    all_values = [float(t) for s in CALIBRATION_SETS.values() for t in s]
    assert min(all_values) == float(CALIBRATION_MIN), min(all_values)
    assert max(all_values) == float(CALIBRATION_MAX), max(all_values)
    assert all_values.count(float(CALIBRATION_MIN)) == 1
    assert all_values.count(float(CALIBRATION_MAX)) == 1
    for name, values in CALIBRATION_SETS.items():
        numbers = [float(t) for t in values]
        assert len(numbers) == 101, name
        assert any(b < a for a, b in zip(numbers, numbers[1:])), name + " rises steadily"
    assert len({tuple(s) for s in CALIBRATION_SETS.values()}) == 4


# ---------------------------------------------------------------------------
# Device catalogue. Every device comes as a port A / port B pair.

MICRO = "\u00b5"
DEGREE = "\u00b0"

SPACER_HEIGHTS_SMALL = ["190", "250", "350", "490"]
SPACER_HEIGHTS_WIDE = ["350", "490", "600", "800", "1000", "1250", "1500"]

# (first id, designation, kind, details)
DEVICES = [
    (100, "HF 170 Hollow Fibre", "Fibre",
     dict(length="170", radii=["0.4", "0.25"], radius="0.4", focus="30",
          flows=("0.5", "0.8"), calibration="fibre")),
    (300, "AC 173 Analytical Channel", "Channel",
     dict(length="173", in_length="20",
          spacers=[("W", "21.5", "3", "3"), ("S", "11.5", "3", "2")], spacer="W",
          heights=SPACER_HEIGHTS_SMALL, height="190", focus="30", flows=("1", "1.5"),
          calibration="narrow")),
    (400, "LC 265 Long Channel", "Channel",
     dict(length="265.4", in_length="20",
          spacers=[("W", "21.5", "6", "6"), ("S", "11.5", "4", "4")], spacer="W",
          heights=SPACER_HEIGHTS_SMALL, height="190", focus="10", flows=("1", "3"),
          calibration="long")),
    (500, "SP 265 Semi-Preparative Channel", "Channel",
     dict(length="265", in_length="36",
          spacers=[("XW", "44", "4", "4")], spacer="XW",
          heights=SPACER_HEIGHTS_WIDE, height="1000", focus="30", flows=("1", "3"),
          calibration="wide")),
    (600, "FF 262 Frit-Flow Channel", "FritFlowChannel",
     dict(length="261.9", in_length="19.5",
          spacers=[("W", "21.5", "6", "6"), ("S", "11.5", "3", "2")], spacer="W",
          heights=SPACER_HEIGHTS_SMALL, height="490", focus="10", flows=("1", "3"),
          calibration=None)),
    (900, "SEC Column", "Column", dict(calibration=None)),
    (1000, "TC 265 Thermal Channel", "Channel",
     dict(length="265.4", in_length="20",
          spacers=[("W", "21.5", "6", "6"), ("S", "11.5", "4", "4")], spacer="W",
          heights=SPACER_HEIGHTS_SMALL, height="190", focus="10", flows=("1", "3"),
          calibration="long")),
    (2000, "No Device", "NoDevice", dict(calibration=None)),
]


def _parameter(w, name, type_, caption=None, entries=None, precision=None,
               min_value=None, max_value=None, current=None, visible=None, enabled=None):
    """One device parameter, children in the schema's order."""
    w.open("Parameter", [("Name", name)])
    if caption is not None:
        w.leaf("Caption", caption)
    w.leaf("Type", type_)
    if entries is not None:
        w.open("ValueList")
        for text, attrs in entries:
            w.leaf("Entry", text, attrs)
        w.close("ValueList")
    for element, value in (("Precision", precision), ("MinValue", min_value), ("MaxValue", max_value),
                           ("CurrentValue", current), ("Visible", visible), ("Enabled", enabled)):
        if value is not None:
            w.leaf(element, value)
    w.close("Parameter")


def _write_device(w, device_id, name, kind, d):
    w.open("SeparationDevice", [("id", str(device_id)), ("Name", name)])
    _parameter(w, "SepDevType", "TSepDevType", current=kind)
    if kind in ("Column", "NoDevice"):
        _parameter(w, "Comment", "Text", caption="Comment", current="", visible="true")
        _parameter(w, "PressureLimit", "Number", current="100", visible="false")
    else:
        _parameter(w, "DefaultDetectorFlow", "Number", current=d["flows"][0], visible="false")
        _parameter(w, "DefaultFocusFlow", "Number", current=d["flows"][1], visible="false")
        if kind == "Fibre":
            _parameter(w, "Length", "Number", caption="Fibre Length (mm)", precision="2",
                       min_value="0", max_value="380", current=d["length"], visible="true", enabled="false")
            _parameter(w, "Radius", "EntryList", caption="Fibre Radius (mm)",
                       entries=[(r, None) for r in d["radii"]], current=d["radius"], visible="true")
        else:
            _parameter(w, "Length", "Number", current=d["length"], visible="false")
            _parameter(w, "InLength", "Number", current=d["in_length"], visible="false")
            _parameter(w, "SpacerHeight", "EntryList", caption="Spacer Height (" + MICRO + "m)",
                       entries=[(h, None) for h in d["heights"]], current=d["height"], visible="true")
            _parameter(w, "SpacerType", "EntryList", caption="Spacer Type",
                       entries=[(t, [("SpacerWidth", sw), ("OutLength", ol), ("OutWidth", ow)])
                                for t, sw, ol, ow in d["spacers"]],
                       current=d["spacer"], visible="true")
        _parameter(w, "FocusPosition", "Number", current=d["focus"], visible="false")
        _parameter(w, "MembraneType", "TMembraneType", caption="Membrane Type")
        _parameter(w, "PressureLimit", "TPressureLimit")
    if d["calibration"]:
        w.open("CalibrationData")
        for percent, value in enumerate(CALIBRATION_SETS[d["calibration"]]):
            w.leaf("Point", value, [("VolPer", str(percent))])
        w.close("CalibrationData")
    w.close("SeparationDevice")


def _param_type(w, name, type_, caption=None, min_value=None, max_value=None, precision=None,
                entries=None, current=None, visible="true"):
    """One parameter type, children in the schema's order."""
    w.open("ParamType", [("Name", name)])
    if caption is not None:
        w.leaf("Caption", caption)
    w.leaf("Type", type_)
    for element, value in (("MinValue", min_value), ("MaxValue", max_value), ("Precision", precision)):
        if value is not None:
            w.leaf(element, value)
    if entries is not None:
        w.open("ValueList")
        for text, attrs in entries:
            w.leaf("Entry", text, attrs)
        w.close("ValueList")
    if current is not None:
        w.leaf("CurrentValue", current)
    w.leaf("Visible", visible)
    w.close("ParamType")


MEMBRANES = ["RC 5 kDa", "RC 10 kDa", "RC 30 kDa", "PES 0.650 kDa", "PES 1 kDa",
             "PES 3 kDa", "PES 5 kDa", "PES 10 kDa", "PES 30 kDa"]


def document():
    w = Writer()
    w.raw('<?xml version="1.0" encoding="utf-8"?>')
    w.open("DriverConfiguration")

    w.open("SeparationDeviceConfig")
    for first_id, designation, kind, details in DEVICES:
        for offset, port in ((0, "A"), (1, "B")):
            _write_device(w, first_id + offset, designation + " - " + port, kind, details)
    w.close("SeparationDeviceConfig")

    w.open("ParameterTypes")
    _param_type(w, "TMembraneType", "EntryList", caption="Membrane Type",
                entries=[(m, [("moisture_expansion", ""), ("permeability", "")]) for m in MEMBRANES],
                current="RC 5 kDa")
    _param_type(w, "TSepDevType", "EntryList",
                entries=[(k, None) for k in ("Channel", "FritFlowChannel", "Fibre", "Column")],
                visible="false")
    _param_type(w, "TSolventType", "EntryList", caption="Solvent",
                entries=[("Custom", [("density", "0.0")]), ("THF", [("density", "0.880")]),
                         ("Water", [("density", "0.998")])],
                current="Water")
    _param_type(w, "TPressureLimit", "Number", caption="Pressure Limit (bar)",
                min_value="0", max_value="34", precision="1", current="30")
    w.close("ParameterTypes")

    w.open("PortConfiguration")
    w.leaf("PortA", "2000")
    w.leaf("PortB", "2001")
    w.close("PortConfiguration")

    w.open("SystemConfiguration")
    w.open("Parameter", [("Name", "Solvent")])
    w.leaf("Type", "TSolventType")
    w.close("Parameter")
    w.open("Parameter", [("Name", "Temperature")])
    w.leaf("Caption", "Temperature C" + DEGREE)
    w.leaf("Type", "Number")
    w.leaf("MinValue", "4")
    w.leaf("MaxValue", "80")
    w.leaf("Precision", "1")
    w.leaf("CurrentValue", "25")
    w.leaf("Visible", "true")
    w.close("Parameter")
    w.close("SystemConfiguration")

    w.close("DriverConfiguration")
    return w.text()


SCHEMA = """<?xml version="1.0" encoding="utf-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" elementFormDefault="qualified" attributeFormDefault="unqualified">
  <xs:element name="DriverConfiguration">
    <xs:annotation>
      <xs:documentation>Separation devices of the Solvane instrument, shared parameter types, the devices fitted to the two ports and the system parameters.</xs:documentation>
    </xs:annotation>
    <xs:complexType>
      <xs:sequence>
        <xs:element name="SeparationDeviceConfig">
          <xs:complexType>
            <xs:sequence>
              <xs:element name="SeparationDevice" maxOccurs="unbounded">
                <xs:complexType>
                  <xs:sequence>
                    <xs:element name="CalibrationData" minOccurs="0">
                      <xs:complexType>
                        <xs:sequence>
                          <xs:element name="Point" maxOccurs="unbounded">
                            <xs:complexType>
                              <xs:simpleContent>
                                <xs:extension base="xs:decimal">
                                  <xs:attribute name="VolPer" type="xs:decimal" use="optional"/>
                                </xs:extension>
                              </xs:simpleContent>
                            </xs:complexType>
                          </xs:element>
                        </xs:sequence>
                      </xs:complexType>
                    </xs:element>
                    <xs:element name="Parameter" maxOccurs="unbounded">
                      <xs:complexType>
                        <xs:sequence>
                          <xs:element name="Caption" type="xs:string" minOccurs="0"/>
                          <xs:element name="Type" type="xs:string"/>
                          <xs:element name="ValueList" minOccurs="0">
                            <xs:complexType>
                              <xs:sequence>
                                <xs:element name="Entry" maxOccurs="unbounded">
                                  <xs:complexType>
                                    <xs:simpleContent>
                                      <xs:extension base="xs:string">
                                        <xs:attribute name="SpacerWidth" type="xs:decimal" use="optional"/>
                                        <xs:attribute name="OutLength" type="xs:decimal" use="optional"/>
                                        <xs:attribute name="OutWidth" type="xs:decimal" use="optional"/>
                                      </xs:extension>
                                    </xs:simpleContent>
                                  </xs:complexType>
                                </xs:element>
                              </xs:sequence>
                            </xs:complexType>
                          </xs:element>
                          <xs:element name="Precision" type="xs:unsignedByte" minOccurs="0"/>
                          <xs:element name="MinValue" type="xs:unsignedByte" minOccurs="0"/>
                          <xs:element name="MaxValue" type="xs:unsignedShort" minOccurs="0"/>
                          <xs:element name="CurrentValue" type="xs:string" minOccurs="0"/>
                          <xs:element name="Visible" type="xs:boolean" minOccurs="0"/>
                          <xs:element name="Enabled" type="xs:boolean" minOccurs="0"/>
                        </xs:sequence>
                        <xs:attribute name="Name" type="xs:string" use="required"/>
                      </xs:complexType>
                    </xs:element>
                  </xs:sequence>
                  <xs:attribute name="id" type="xs:unsignedShort" use="required"/>
                  <xs:attribute name="Name" type="xs:string" use="required"/>
                </xs:complexType>
              </xs:element>
            </xs:sequence>
          </xs:complexType>
        </xs:element>
        <xs:element name="ParameterTypes">
          <xs:complexType>
            <xs:sequence>
              <xs:element name="ParamType" maxOccurs="unbounded">
                <xs:complexType>
                  <xs:sequence>
                    <xs:element name="Caption" type="xs:string" minOccurs="0"/>
                    <xs:element name="Type" type="xs:string"/>
                    <xs:element name="MinValue" type="xs:unsignedByte" minOccurs="0"/>
                    <xs:element name="MaxValue" type="xs:unsignedByte" minOccurs="0"/>
                    <xs:element name="Precision" type="xs:unsignedByte" minOccurs="0"/>
                    <xs:element name="ValueList" minOccurs="0">
                      <xs:complexType>
                        <xs:sequence>
                          <xs:element name="Entry" maxOccurs="unbounded">
                            <xs:complexType>
                              <xs:simpleContent>
                                <xs:extension base="xs:string">
                                  <xs:attribute name="moisture_expansion" type="xs:string" use="optional"/>
                                  <xs:attribute name="permeability" type="xs:string" use="optional"/>
                                  <xs:attribute name="density" type="xs:decimal" use="optional"/>
                                </xs:extension>
                              </xs:simpleContent>
                            </xs:complexType>
                          </xs:element>
                        </xs:sequence>
                      </xs:complexType>
                    </xs:element>
                    <xs:element name="CurrentValue" type="xs:string" minOccurs="0"/>
                    <xs:element name="Visible" type="xs:boolean"/>
                  </xs:sequence>
                  <xs:attribute name="Name" type="xs:string" use="required"/>
                </xs:complexType>
              </xs:element>
            </xs:sequence>
          </xs:complexType>
        </xs:element>
        <xs:element name="PortConfiguration">
          <xs:complexType>
            <xs:sequence>
              <xs:element name="PortA" type="xs:string"/>
              <xs:element name="PortB" type="xs:string"/>
            </xs:sequence>
          </xs:complexType>
        </xs:element>
        <xs:element name="SystemConfiguration">
          <xs:complexType>
            <xs:sequence>
              <xs:element name="Parameter" maxOccurs="unbounded">
                <xs:complexType>
                  <xs:sequence>
                    <xs:element name="Caption" type="xs:string" minOccurs="0"/>
                    <xs:element name="Type" type="xs:string"/>
                    <xs:element name="MinValue" type="xs:unsignedByte" minOccurs="0"/>
                    <xs:element name="MaxValue" type="xs:unsignedByte" minOccurs="0"/>
                    <xs:element name="Precision" type="xs:unsignedByte" minOccurs="0"/>
                    <xs:element name="CurrentValue" type="xs:unsignedByte" minOccurs="0"/>
                    <xs:element name="Visible" type="xs:boolean" minOccurs="0"/>
                  </xs:sequence>
                  <xs:attribute name="Name" type="xs:string" use="required"/>
                </xs:complexType>
              </xs:element>
            </xs:sequence>
          </xs:complexType>
        </xs:element>
      </xs:sequence>
    </xs:complexType>
  </xs:element>
</xs:schema>
"""


def schema():
    return BOM + SCHEMA.replace("\n", NEWLINE)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
    _check_calibration()
    for name, text in (("DriverConfiguration.xml", document()), ("DriverConfiguration.xsd", schema())):
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(text.encode("utf-8"))


if __name__ == "__main__":
    main()
