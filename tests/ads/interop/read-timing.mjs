// Times the poll thread's read (77 bytes of 0x4020 at offset 132) issued by
// the npm ads-client against a controller, for comparison with our client.
// Usage: node read-timing.mjs <controller IPv4> [reads]; prints the median
// and 99th percentile in microseconds as JSON.
import { connectDirect } from "./direct-client.mjs";

const ip = process.argv[2];
const reads = Number(process.argv[3] ?? 5000);
const client = await connectDirect(ip);
await client.readRaw(0x4020, 132, 77);
const samples = [];
for (let i = 0; i < reads; ++i) {
  const t0 = process.hrtime.bigint();
  await client.readRaw(0x4020, 132, 77);
  samples.push(Number(process.hrtime.bigint() - t0) / 1000);
}
await client.disconnect();
samples.sort((a, b) => a - b);
const at = (p) => samples[Math.floor(p * (samples.length - 1))];
console.log(JSON.stringify({ p50_us: at(0.5), p99_us: at(0.99) }));
