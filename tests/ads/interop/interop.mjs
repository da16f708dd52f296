// Talks to a simulated controller with the independent npm ads-client
// (direct connection, raw mode). Usage: node interop.mjs <controller IPv4>
// Reads 4 bytes at 0x4020:300 and prints them, writes 01 02 03 04 05 06 07 08
// at 0x4020:400, reads them back, asks for stop then run, reads the device
// info, and checks the errors it gets for a bad group and a bad port.
import { connectDirect } from "./direct-client.mjs";

const ip = process.argv[2];
const fail = (msg) => { console.error("interop: " + msg); process.exit(1); };

const client = await connectDirect(ip);
const seen = await client.readRaw(0x4020, 300, 4);
console.log("read300 " + seen.toString("hex"));

const pattern = Buffer.from([1, 2, 3, 4, 5, 6, 7, 8]);
await client.writeRaw(0x4020, 400, pattern);
const back = await client.readRaw(0x4020, 400, 8);
if (!back.equals(pattern)) fail("read back " + back.toString("hex"));

await client.writeControl(6, 0);
await client.writeControl(5, 0);

const info = await client.readDeviceInfo();
console.log("device " + info.deviceName);

try {
  await client.readRaw(0x4021, 0, 4);
  fail("a read of group 0x4021 succeeded");
} catch (e) {
  console.log("badgroup " + (e.adsError ? e.adsError.errorCode : e.message));
}
try {
  await client.readRaw(0x4020, 0, 4, { adsPort: 801 });
  fail("a read on port 801 succeeded");
} catch (e) {
  console.log("badport " + (e.adsError ? e.adsError.errorCode : e.message));
}
await client.disconnect();
console.log("ok");
