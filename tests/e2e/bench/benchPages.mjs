// The workspace benchmark's two long pages, by file name, as text: the program's benchmark
// writes them into its wiki, the web interface's allocation bench (ui/bench) reads them.
const para = "Lorem ipsum dolor sit amet, **consectetur** adipiscing elit, sed do *eiusmod* tempor incididunt ut labore.";

// Sections until the lines joined reach 1 MiB; the length is kept as they are added (the
// allocation bench builds the page inside what it measures).
function megabytePage() {
  const big = [];
  let joined = -1; // the length of big.join("\n"), less the one for an empty list
  for (let i = 0; joined < 1 << 20; i++) {
    for (const line of [`## Section ${i}`, "", para, "", `- item ${i} with \`code\``, `- another [link](https://example.com/${i})`, ""]) {
      big.push(line);
      joined += line.length + 1;
    }
  }
  big.push("END-OF-BIG-PAGE");
  return big.join("\n") + "\n";
}

function fiveThousandLines() {
  const lines = [];
  for (let i = 0; i < 5000; i++) lines.push(i % 10 === 0 ? `### Line ${i}` : `Line ${i}: ${para}`);
  return lines.join("\n") + "\n";
}

export const benchPages = { "bench-1mb.md": megabytePage, "bench-5000.md": fiveThousandLines };
