package qpdf.doubles;

import java.io.IOException;
import java.nio.file.Path;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.encryption.AccessPermission;
import org.apache.pdfbox.pdmodel.encryption.StandardProtectionPolicy;

/**
 * add-password: encrypts with the user and owner passwords, RC4 for a 40-bit key and AES for 128
 * and 256 bits, and the eight restrictions. An empty owner password takes the user password.
 */
final class AddPassword {
    private AddPassword() {}

    static Reply run(FormReader.Form form, Path folder) throws IOException {
        FormReader.Field file = Pdfs.oneFile(form, "fileInput");
        String password = Params.text(form, "password", "");
        String ownerPassword = Params.text(form, "ownerPassword", "");
        int keyLength = Params.integer(form, "keyLength", 256, 40, 256);
        if (keyLength != 40 && keyLength != 128 && keyLength != 256) {
            throw Failure.badRequest("'keyLength' must be 40, 128 or 256, not " + keyLength + ".");
        }
        AccessPermission permissions = new AccessPermission();
        permissions.setCanAssembleDocument(!Params.bool(form, "preventAssembly", false));
        permissions.setCanExtractContent(!Params.bool(form, "preventExtractContent", false));
        permissions.setCanExtractForAccessibility(!Params.bool(form, "preventExtractForAccessibility", false));
        permissions.setCanFillInForm(!Params.bool(form, "preventFillInForm", false));
        permissions.setCanModify(!Params.bool(form, "preventModify", false));
        permissions.setCanModifyAnnotations(!Params.bool(form, "preventModifyAnnotations", false));
        permissions.setCanPrint(!Params.bool(form, "preventPrinting", false));
        permissions.setCanPrintFaithful(!Params.bool(form, "preventPrintingFaithful", false));

        try (PDDocument document = Pdfs.load(file, folder)) {
            // A file that opened without a password loses its old security for the new one.
            document.setAllSecurityToBeRemoved(false);
            StandardProtectionPolicy policy = new StandardProtectionPolicy(ownerPassword, password, permissions);
            policy.setEncryptionKeyLength(keyLength);
            policy.setPreferAES(keyLength != 40);
            document.protect(policy);
            return Reply.pdf(Pdfs.save(document, folder, "protected"),
                    ContentDisposition.baseName(file.fileName()) + "_password.pdf");
        }
    }
}
