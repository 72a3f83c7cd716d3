// Prints the bytes of every file of a Lucene index, the files inside a compound file
// included, in the same "files:" form as our indexing bench, so that the index sizes can
// be compared file by file.
//
//   java -cp LUCENE_CP:OUT LuceneFiles INDEX_DIR LABEL

import java.nio.file.Paths;
import java.util.TreeMap;
import org.apache.lucene.index.SegmentCommitInfo;
import org.apache.lucene.index.SegmentInfo;
import org.apache.lucene.index.SegmentInfos;
import org.apache.lucene.store.Directory;
import org.apache.lucene.store.FSDirectory;
import org.apache.lucene.store.IOContext;

public class LuceneFiles {
    public static void main(String[] args) throws Exception {
        Directory dir = FSDirectory.open(Paths.get(args[0]));
        TreeMap<String, Long> byKind = new TreeMap<>();
        for (SegmentCommitInfo sci : SegmentInfos.readLatestCommit(dir)) {
            SegmentInfo si = sci.info;
            if (!si.getUseCompoundFile()) continue;
            Directory cfs = si.getCodec().compoundFormat().getCompoundReader(dir, si, IOContext.READ);
            for (String f : cfs.listAll()) byKind.merge(kind(f), cfs.fileLength(f), Long::sum);
        }
        for (String f : dir.listAll()) byKind.merge(kind(f), dir.fileLength(f), Long::sum);
        StringBuilder line = new StringBuilder(args[1] + " files:");
        byKind.forEach((k, v) -> line.append(' ').append(k).append('=').append(v));
        System.out.println(line);
    }

    static String kind(String name) {
        int dot = name.lastIndexOf('.');
        return dot < 0 ? name : name.substring(dot + 1);
    }
}
